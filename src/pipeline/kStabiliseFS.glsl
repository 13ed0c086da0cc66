#version 410 core
// Input stabiliser: settles a flickering matte. Alpha follows the input by at
// least amin per frame and takes over at once for changes of 0.45 or more;
// the colour is the input's (or, where the input is nearly transparent, the
// previous frame's) re-premultiplied with the smoothed alpha. The output has
// the input's layout (picture at 0..maxUV); outside the picture it repeats
// the picture's edge, as input samples stay half a texel inside it.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform sampler2D prevTex;  // stabilised input of the previous frame
uniform float amin;
uniform float warm;
in vec2 uv;
out vec4 fragColor;

void main()
{
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    vec4 c = texture(inputTexture, clamp(uv, h, max(maxUV - h, h)));
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float a = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    vec3 colour = vec3(0.0);
    if (c.a > 0.02) {
        colour = c.rgb / c.a;
    } else if (p.a > 0.001) {
        colour = p.rgb / p.a;
    }
    // An input that is not validly premultiplied must not leave rgb above a.
    colour = min(colour, vec3(1.0));
    fragColor = vec4(colour * a, a);
}

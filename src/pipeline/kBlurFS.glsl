#version 410 core
// Separable Gaussian blur of the mask, run twice (horizontal, then vertical).
// g: small kernel, 9 taps, sigma 2 texels (r horizontally, then g vertically).
// b: large kernel, 15 taps every third texel, sigma about 12 texels over a
//    43-texel span (r horizontally, then b vertically).
// r and a pass through unchanged.
uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur axis, in uv
uniform float passIndex;  // 0 horizontal, 1 vertical
in vec2 uv;
out vec4 fragColor;

void main()
{
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    float small = 0.0;
    float smallWeights = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texture(src, uv + dir * float(i));
        small += w * (horizontal ? s.r : s.g);
        smallWeights += w;
    }

    float large = 0.0;
    float largeWeights = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + dir * float(i) * 3.0);
        large += w * (horizontal ? s.r : s.b);
        largeWeights += w;
    }

    fragColor = vec4(c.r, small / smallWeights, large / largeWeights, c.a);
}

#version 410 core
// Debris frame without a living piece: the draw's composite with nothing in
// front of or behind the effect, which leaves the effect clamped to a valid
// premultiplied colour. The same bytes as the draw with empty piece lists,
// for one fetch per pixel.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;

void main()
{
    vec4 o = texture(fxTex, uv);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}

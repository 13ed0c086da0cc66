#version 410 core
// The blur passes of a mask that is 1 everywhere (the full-frame scope):
// every blur of it is 1, so each pass writes 1 for g and b and carries r and
// a over as the blur does (kBlurFS), at a fraction of its cost.
uniform sampler2D src;
in vec2 uv;
out vec4 fragColor;

void main()
{
    vec4 c = texture(src, uv);
    fragColor = vec4(c.r, 1.0, 1.0, c.a);
}

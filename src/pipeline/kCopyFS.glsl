#version 410 core
// Output pass: stretches the reduced-scale image over the host's viewport;
// the bilinear filter of the source does the scaling.
uniform sampler2D src;
in vec2 uv;
out vec4 fragColor;

void main()
{
    fragColor = texture(src, uv);
}

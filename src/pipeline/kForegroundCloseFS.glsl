#version 410 core
// One direction of a morphological close of the foreground (r): the maximum
// (dilate) or minimum (erode) over 2 * radius + 1 texels along `dir`. Run as
// dilate x, dilate y, erode x, erode y it closes gaps up to about 2 * radius
// texels wide, so that the head, body, arms and legs of one person make one
// region.
uniform sampler2D src;
uniform vec2 dir;
uniform float dilate;  // 1 maximum, 0 minimum
uniform int radius;    // at most 12
in vec2 uv;
out vec4 fragColor;

void main()
{
    vec4 centre = texture(src, uv);
    float v = centre.r;
    for (int i = 1; i <= 12; ++i) {
        if (i > radius) break;
        float a = texture(src, uv + dir * float(i)).r;
        float b = texture(src, uv - dir * float(i)).r;
        v = dilate > 0.5 ? max(v, max(a, b)) : min(v, min(a, b));
    }
    fragColor = vec4(v, centre.gba);
}

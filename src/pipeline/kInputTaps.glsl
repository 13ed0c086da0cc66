// The input read at analysis size: four bilinear taps at quarter-texel
// offsets of the field around uv. uv covers the field 0..1, the input picture
// is 0..maxUV; samples stay half a texel inside the picture, off any padding
// around it.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;

float lum(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

// Tap k (0..3) around uv.
vec4 inputTap(vec2 uv, int k)
{
    vec2 o = fieldTexel * 0.25;
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    vec2 hi = max(maxUV - h, h);
    vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
    return texture(inputTexture, clamp(p * maxUV, h, hi));
}

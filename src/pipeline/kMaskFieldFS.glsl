#version 410 core
// Mask pass: person coverage and luma at analysis size.
// Output (coverage, 0, 0, luma x alpha); the blur passes fill g and b.
// The input is supersampled with four bilinear taps at quarter-texel offsets
// of the field; uv covers the field 0..1, the input picture is 0..maxUV.
// Samples stay half a texel inside the picture, off any padding around it.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 input alpha, 1 luma key, 2 full frame
uniform float lumaKey;
in vec2 uv;
out vec4 fragColor;

float lum(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    vec2 hi = max(maxUV - h, h);
    float sumM = 0.0;
    float sumLuma = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 c = texture(inputTexture, clamp(p * maxUV, h, hi));
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = lum(s);
        float m = c.a;
        if (mode == 1) {
            m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        } else if (mode == 2) {
            m = 1.0;
        }
        sumM += m;
        sumLuma += y * c.a;
    }
    fragColor = vec4(sumM * 0.25, 0.0, 0.0, sumLuma * 0.25);
}

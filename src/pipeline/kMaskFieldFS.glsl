#version 410 core
// Mask pass: person coverage and luma at analysis size, from the four input
// taps of kInputTaps. Output (coverage, 0, 0, luma x alpha); the blur passes
// fill g and b.
uniform float maskMode;  // kMaskModeAlpha, kMaskModeLumaKey or kMaskModeEverywhere (params/settings.h)
uniform float lumaKey;
in vec2 uv;
out vec4 fragColor;

#include "kInputTaps.glsl"

void main()
{
    int mode = int(maskMode + 0.5);
    float sumM = 0.0;
    float sumLuma = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec4 c = inputTap(uv, k);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = lum(s);
        float m = c.a;
        if (mode == kMaskModeLumaKey) {
            m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        } else if (mode == kMaskModeEverywhere) {
            m = 1.0;
        }
        sumM += m;
        sumLuma += y * c.a;
    }
    fragColor = vec4(sumM * 0.25, 0.0, 0.0, sumLuma * 0.25);
}

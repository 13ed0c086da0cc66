#version 410 core
// Motion pass: raw motion is a change of input luma against last frame's;
// the history spreads to the four neighbours and fades by `decay` per frame.
// Output (history, raw motion, luma of the premultiplied input, 1). The
// luma is the mean of the four input taps of kInputTaps.
uniform sampler2D prevTex;   // motion field of the previous frame
uniform float sens;          // 0..1, higher detects smaller changes
uniform float decay;         // history factor for this frame's time step
uniform float warm;
in vec2 uv;
out vec4 fragColor;

#include "kInputTaps.glsl"

void main()
{
    float lc = 0.0;
    for (int k = 0; k < 4; ++k) lc += lum(inputTap(uv, k).rgb);
    lc *= 0.25;

    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;

    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}

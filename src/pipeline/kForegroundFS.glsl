#version 410 core
// Foreground against a running background model. The model holds, per texel,
// the mean colour (rgb) and the variance of the colour around it (a, the mean
// over the three channels). A texel is foreground where its colour lies more
// than `deviations` standard deviations from the mean.
// Stage 0 writes (foreground 0..1, seconds it has been foreground) from the
// last frame's (`stateTex`). Stage 1 writes the updated model from this
// frame's (`stateTex`): background texels follow the colour at `rate`;
// foreground texels leave the model alone, so the background is there again
// as soon as a person walks on, until they have been foreground for `hold`
// seconds, and are then taken into the background at `absorbRate` (someone
// who stays fades out). While the model learns (`learnRate` > 0) every texel
// follows at that rate. `reset` = 1 starts the model at the current colour
// with the variance `startVar`.
uniform sampler2D inputTexture;
uniform sampler2D modelTex;
uniform sampler2D stateTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float deviations;
uniform float rate;
uniform float absorbRate;
uniform float learnRate;
uniform float hold;
uniform float dt;
uniform float startVar;
uniform float reset;
uniform float stage;
in vec2 uv;
out vec4 fragColor;

// Sensor noise below about 1 % of full scale is never foreground, whatever
// the model has learnt (a perfectly flat area would otherwise trip on a
// single code value).
const float kMinVariance = 0.0001;

void main()
{
    vec2 o = fieldTexel * 0.25;
    vec3 c = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        c += texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb;
    }
    c *= 0.25;

    vec4 m = texture(modelTex, uv);
    vec3 d = c - m.rgb;
    float d2 = dot(d, d) / 3.0;
    if (stage < 0.5) {
        float z = sqrt(d2 / max(m.a, kMinVariance));
        float fg = reset > 0.5 ? 0.0 : smoothstep(deviations - 0.5, deviations + 0.5, z);
        float age = fg > 0.5 ? texture(stateTex, uv).g + dt : 0.0;
        fragColor = vec4(fg, age, 0.0, 1.0);
        return;
    }
    if (reset > 0.5) {
        fragColor = vec4(c, startVar);
        return;
    }
    vec2 state = texture(stateTex, uv).rg;
    float meanRate = state.r > 0.5 ? (state.g > hold ? absorbRate : 0.0) : rate;
    float varRate = state.r > 0.5 ? 0.0 : rate;
    meanRate = max(meanRate, learnRate);
    varRate = max(varRate, learnRate);
    fragColor = vec4(m.rgb + d * meanRate, m.a + (d2 - m.a) * varRate);
}

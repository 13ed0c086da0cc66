#version 410 core
// Motion pass: raw motion is a change of input luma against last frame's;
// the history spreads to the four neighbours and fades by `decay` per frame.
// Output (history, raw motion, luma of the premultiplied input, 1).
uniform sampler2D inputTexture;
uniform sampler2D prevTex;   // motion field of the previous frame
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;          // 0..1, higher detects smaller changes
uniform float decay;         // history factor for this frame's time step
uniform float warm;
in vec2 uv;
out vec4 fragColor;

float lum(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    // Half a texel inside the picture, off any padding around it.
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    vec2 hi = max(maxUV - h, h);
    float lc = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        lc += lum(texture(inputTexture, clamp(p * maxUV, h, hi)).rgb);
    }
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

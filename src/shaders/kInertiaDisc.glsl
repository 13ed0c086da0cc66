// The spring displacement (b and a of the body field) low-passed over nine
// golden-angle taps around uv, the centre weighted 2, so that the body moves
// as one piece. aspYX (viewport height / width) makes the disc round in
// output pixels. The inertia pass and the effect pass's own fallback share it.
// `taps` is 9, or 0 where the disc is known to give less than fxRideStill
// (the still map): then it returns 0 after one tap's work, where a software
// rasteriser would run all nine for a skipped if.
vec2 fxInertiaDisc(sampler2D bodyField, vec2 uv, float aspYX, int taps)
{
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int k = 0; k < taps; ++k) {
        float an = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : fxRideRadius * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * r * aspYX, sin(an) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(bodyField, clamp(uv + o, 0.0, 1.0)).ba * w;
        weights += w;
    }
    return weights > 0.0 ? sum / weights : vec2(0.0);
}

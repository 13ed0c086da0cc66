// The spring displacement (b and a of the body field) low-passed over nine
// golden-angle taps around uv, the centre weighted 2, so that the body moves
// as one piece. aspYX (viewport height / width) makes the disc round in
// output pixels. The inertia pass and the effect pass's own fallback share it.
vec2 fxInertiaDisc(sampler2D bodyField, vec2 uv, float aspYX)
{
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int k = 0; k < 9; ++k) {
        float an = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * r * aspYX, sin(an) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(bodyField, clamp(uv + o, 0.0, 1.0)).ba * w;
        weights += w;
    }
    return sum / weights;
}

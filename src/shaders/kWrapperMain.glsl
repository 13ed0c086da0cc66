
#if FX_GENERIC_INERTIA
#include "kInertiaDisc.glsl"

#endif
// Entry point of the effect pass: prepares the coordinates, runs the effect
// body (renamed fxMainQel) and applies the generic finishing steps.
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;

#if FX_GENERIC_INERTIA
    // Ride the body with lag and overshoot. The spring displacement is
    // low-passed over a disc so that the body moves as one piece.
    if (Inertia > 0.0) {
        vec2 Dm;
        if (fxInertiaPre > 0.5) {
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            // The inertia pass's disc, with the same guarded aspect ratio.
            Dm = fxInertiaDisc(physField, uv0, resolution.y / max(resolution.x, 1.0));
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // No micro-jitter at rest.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainQel();

#if FX_MAKE_3D
    if (Studio_3D > 0.001)
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
#endif
}

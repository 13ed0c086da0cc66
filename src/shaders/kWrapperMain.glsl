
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
        // The disc's taps where the still map says the body may move this
        // pixel (every pixel without a map), none with the low-pass made.
        int taps = 9;
        if (fxRideCellsOn > 0.5) {
            ivec2 cell = ivec2(floor(clamp(uv0, 0.0, 1.0) * vec2(textureSize(physField, 0)) / float(fxRideCell)));
            taps = texelFetch(fxRideCells, min(cell, textureSize(fxRideCells, 0) - 1), 0).r > 0.5 ? 9 : 0;
        }
        if (fxInertiaPre > 0.5) taps = 0;
        vec2 Dm = fxInertiaDisc(physField, uv0, resolution.y / max(resolution.x, 1.0), taps);
        if (fxInertiaPre > 0.5) Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // No micro-jitter at rest.
        Dm *= smoothstep(fxRideStill, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainQel();

#if FX_MAKE_3D
    if (Studio_3D > 0.001)
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
#endif
}

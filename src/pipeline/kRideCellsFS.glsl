#version 410 core
// Where the ride can move the picture, per cell of fxRideCell x fxRideCell
// texels of the body field, in two passes at cell size:
//   peak  (reach 0): the largest spring displacement |P.ba| in the cell;
//   reach (reach 1): 1 where a peak of `still` or more lies within the ride
//                    disc's reach of some point of the cell, else 0.
// The ride averages taps of P over its disc, and each linear tap blends the
// texels around it, so its length is at most the largest |P.ba| its disc
// touches. Below `still` the ride moves nothing (its smoothstep is 0): the
// pixels of a cell of 0 need none of the disc's taps.
uniform sampler2D physTex;  // body field P (peak)
uniform sampler2D peakTex;  // the peaks (reach)
uniform int reach;
uniform vec2 reachTexels;   // the disc's radius in texels of P, x and y, with a margin
uniform float still;        // the displacement below which the ride moves nothing, with a margin
out vec4 fragColor;

void main()
{
    ivec2 cell = ivec2(gl_FragCoord.xy);
    if (reach == 0) {
        ivec2 last = textureSize(physTex, 0) - 1;
        float peak = 0.0;
        for (int j = 0; j < fxRideCell; ++j) {
            for (int i = 0; i < fxRideCell; ++i) {
                peak = max(peak, length(texelFetch(physTex, min(cell * fxRideCell + ivec2(i, j), last), 0).ba));
            }
        }
        fragColor = vec4(peak, 0.0, 0.0, 1.0);
    } else {
        // A tap at texel position q blends texels floor(q - 0.5) and the one
        // after; the cell's points lie in [cell, cell + 1) * fxRideCell.
        vec2 first = vec2(cell * fxRideCell) - reachTexels - 1.5;
        vec2 after = vec2(cell * fxRideCell + fxRideCell) + reachTexels + 0.5;
        ivec2 lo = max(ivec2(floor(first / float(fxRideCell))), ivec2(0));
        ivec2 hi = min(ivec2(floor(after / float(fxRideCell))), textureSize(peakTex, 0) - 1);
        float peak = 0.0;
        for (int y = lo.y; y <= hi.y; ++y) {
            for (int x = lo.x; x <= hi.x; ++x) peak = max(peak, texelFetch(peakTex, ivec2(x, y), 0).r);
        }
        fragColor = vec4(peak >= still ? 1.0 : 0.0, 0.0, 0.0, 1.0);
    }
}

#version 410 core
// Piece lists of the draw, one texel per 16 x 16 tile of the output. A tile
// lists piece i when the draw could do anything with it at a pixel of the
// tile: its reach (the draw's own skip test, a circle of radius ext around
// the projected centre) meets the tile, or, in the floor strip, its contact
// shadow can still be told from zero there. The list is four 24-bit masks,
// pieces 24 k .. 24 k + 23 in channel k, held exactly as whole floats.
// Every test errs towards listing: a listed piece that the draw then skips
// costs a few fetches, a missing one would change the picture.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;

uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform vec2 outputSize;  // the draw's viewport, pixels

const float DCAM = 2.0;
const float TILE = 16.0;

void main()
{
    // The tile's pixel centres lie within one pixel inside [lo, hi].
    vec2 tile = floor(gl_FragCoord.xy);
    vec2 lo = (tile * TILE - 1.0) / outputSize;
    vec2 hi = ((tile + 1.0) * TILE + 1.0) / outputSize;
    vec2 Plo = vec2(lo.x * aspect, lo.y);
    vec2 Phi = vec2(hi.x * aspect, hi.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    bool floorStrip = lo.y < 0.08;

    uint words[4] = uint[4](0u, 0u, 0u, 0u);
    for (int i = 0; i < 96; ++i) {
        vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
        float size = texelFetch(s2Tex, ivec2(i, 0), 0).r;
        float z = texelFetch(s3Tex, ivec2(i, 0), 0).r;

        float persp = DCAM / max(DCAM + z, 0.35);
        vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
        vec2 vP = vec2(S0.z * aspect, S0.w) * persp;
        float spd = length(vP);
        float sz0 = size * persp;

        // Written as "not skipped", as the draw tests it, so that a value the
        // draw would not reject (NaN included) is listed.
        float ext = sz0 * (1.0 + 8.0 * mStretch * spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA + 1.5 * spd * lastDt;
        float dist = length(max(max(Plo - cp, cp - Phi), 0.0));
        bool listed = !(life <= 0.0) && !(dist > ext * 1.001 + 1e-5);

        // The shadow is a Gaussian across x; past 105 of its exponent it is
        // below the smallest float and adds nothing.
        if (floorStrip && life >= 0.001 && S0.y - 0.03 < 0.2) {
            float reach = sqrt(105.0 * max(2.0 * sz0 * sz0, 1e-6)) * 1.001 + 1e-5;
            listed = listed || !(max(max(Plo.x - cp.x, cp.x - Phi.x), 0.0) > reach);
        }
        if (listed) words[i / 24] |= 1u << uint(i % 24);
    }
    fragColor = vec4(float(words[0]), float(words[1]), float(words[2]), float(words[3]));
}

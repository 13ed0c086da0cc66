// Blobs: outlines, fills and three-digit id labels over each tracked blob,
// then the shared finish (Volume 3D relief and Mix with the input).

// ---------------------------------------------------------------- IMAG helpers
// Shared by the image effects of the family. Straight colours in and out.
vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }
float tick(float r) { return floor(time * r); }
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

vec3 rgb2hsv(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hsv2rgb(vec3 c)
{
    vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel magnitude of the input's luma, taps r pixels apart.
float edgeMag(vec2 uv, float r)
{
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

// Ring blur of radius r pixels: the centre and two rings of eight taps.
vec3 blurR(vec2 uv, float r)
{
    vec3 sum = 2.0 * S(uv);
    float weight = 2.0;
    for (int i = 0; i < 8; ++i) {
        float an = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(an), sin(an)) / resolution;
        sum += S(uv + d * r) + 1.5 * S(uv + d * r * 0.5);
        weight += 2.5;
    }
    return sum / weight;
}

// Cellular distances: nearest and second-nearest feature point.
vec2 vor(vec2 q)
{
    vec2 base = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 id = base + vec2(float(x), float(y));
            float d = length(q - (id + hash22(id)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// Shared finish: relief, then mix with the untouched input; premultiplied out.
vec4 finish(vec3 col, float alpha, vec2 uv)
{
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
// ---------------------------------------------------------------- end IMAG helpers

#define MAXB 16
uniform vec4 blobBox[MAXB];   // uv x0,y0,x1,y1
uniform vec4 blobInfo[MAXB];  // alpha, id, area, age
uniform int blobCount;
// The blobs that can draw in each tile of blobTileSize x blobTileSize pixels
// of the target: bit i for blob i. A size of 0: no tiles, every blob is tried.
uniform usampler2D blobTiles;
uniform int blobTileSize;

// Digits 0..9 as 5 x 5 bitmaps: bit 24 - (row * 5 + column), row 0 at the top.
const int HEXG[10] = int[10](15324974, 4591758, 31504927, 31496254, 19496002,
                             33060926, 15235630, 32540804, 15252014, 15252526);

// Pixel of glyph g at lp in its character cell (0..1, y up). The cell is six
// columns by seven rows: a gap column on the right, an empty row top and bottom.
float glyph(vec2 lp, int g)
{
    if (lp.x < 0.0 || lp.y < 0.0 || lp.x >= 1.0 || lp.y >= 1.0) return 0.0;
    vec2 c = floor(lp * vec2(6.0, 7.0));
    if (c.x > 4.0 || c.y < 1.0 || c.y > 5.0) return 0.0;
    int gx = int(c.x);
    int gy = 5 - int(c.y);
    return float((g >> (24 - (gy * 5 + gx))) & 1);
}

// The bitmaps of the three digits of id bid, hundreds first.
ivec3 labelGlyphs(int bid) { return ivec3(HEXG[(bid / 100) % 10], HEXG[(bid / 10) % 10], HEXG[bid % 10]); }

// The three-digit label with digit bitmaps `glyphs` at P: 1 on a glyph
// pixel, else 0. Its character cells start at l0 and are lh high and 0.8 lh
// wide.
float labelAt(vec2 P, vec2 l0, float lh, ivec3 glyphs)
{
    vec2 lp = (P - l0) / vec2(0.8 * lh, lh);
    int ci = int(floor(lp.x));
    if (ci < 0 || ci >= 3) return 0.0;
    int g = ci == 0 ? glyphs.x : (ci == 1 ? glyphs.y : glyphs.z);
    return glyph(vec2(fract(lp.x), lp.y), g);
}

// The eight neighbours one output pixel away: a label's dark rim is where
// one of them is on the glyph and the pixel itself is not.
const vec2 RIM8[8] = vec2[8](vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 0.0),
                             vec2(1.0, 0.0), vec2(-1.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 1.0));

// Glyph (x) and dark rim (y) of a label, averaged over n x n points spread
// over one render pixel of pxR (n is 1 at full render size, where the single
// point is P itself). px is one output pixel.
vec2 labelInk(vec2 P, vec2 l0, float lh, int bid, float px, float pxR, int n)
{
    // The digits once for the nine taps of each point.
    ivec3 glyphs = labelGlyphs(bid);
    vec2 sum = vec2(0.0);
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
            vec2 q = P + (vec2(float(k), float(j)) + 0.5 - 0.5 * float(n)) * (pxR / float(n));
            float g = labelAt(q, l0, lh, glyphs);
            float rim = 0.0;
            for (int m = 0; m < 8; ++m) rim = max(rim, labelAt(q + RIM8[m] * px, l0, lh, glyphs));
            sum += vec2(g, rim * (1.0 - g));
        }
    }
    return sum / float(n * n);
}

// Lays straight colour f at coverage k over straight colour col of coverage
// ca (premultiplied "over"). Over an opaque col it is exactly mix(col, f, k).
void layOver(inout vec3 col, inout float ca, vec3 f, float k)
{
    float na = ca + k * (1.0 - ca);
    float t = ca >= 1.0 ? k : (na > 0.0 ? k / na : 0.0);
    col = mix(col, f, t);
    ca = na;
}

// One line on purpose: continuing a line with a backslash is not GLSL 4.10.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

void main()
{
    SETUP
    // The picture (uv, s) rides with the body; the overlay is placed by the
    // tracked boxes on the screen and stays where they are.
    P = toP(fxUV0 / maxUV);
    // Sizes are in output pixels (px); the effect may render at a reduced
    // size whose pixels (pxR) are larger. Then lines thinner than a render
    // pixel are drawn one render pixel wide at the strength that keeps their
    // width, and labels are averaged over each render pixel.
    float px = PX();
    float pxR = 1.0 / max(resolution.y, 1.0);
    bool reduced = pxR > px;
    int ss = reduced ? min(int(ceil(pxR / px)), 4) : 1;
    int sty = int(Style + 0.5);
    int fil = int(Fill + 0.5);
    vec3 col = s;    // straight colour and coverage under the overlay
    float ca = a;
    float ov = 0.0;  // outlines and labels, white
    float rk = 0.0;  // dark rims of the labels

    // Two levels: first the blobs whose outline, cross, bars or label can
    // reach this pixel's tile (one texel, made per frame from the boxes),
    // then the overlay of those only, in index order. A blob left out would
    // have drawn nothing here, and one that cannot reach draws nothing.
    uint near = (1u << uint(clamp(blobCount, 0, MAXB))) - 1u;
    if (blobTileSize > 0) {
        ivec2 tile = ivec2(floor(fxUV0 / maxUV * resolution)) / blobTileSize;
        near = texelFetch(blobTiles, clamp(tile, ivec2(0), textureSize(blobTiles, 0) - 1), 0).r;
    }

    while (near != 0u) {
        int i = findLSB(near);
        near &= near - 1u;
        float al = blobInfo[i].x;
        // Ids are positive; GLSL leaves % of a negative value undefined, so a
        // stray negative id is taken as 0 rather than indexing outside the font.
        int bid = max(int(blobInfo[i].y), 0);

        vec2 lo = toP(blobBox[i].xy);
        vec2 hi = toP(blobBox[i].zw);
        vec2 c = (lo + hi) * 0.5;
        float r = max(max(hi.x - lo.x, hi.y - lo.y) * 0.5 * Size, 0.02);

        vec2 d = P - c;
        float dl = length(d);
        float box = max(abs(d.x), abs(d.y));
        bool inside = sty == kStyleBox ? box < r : dl < r;

        int fm = fil == kFillMix ? bid % 3 : fil;  // Mix: None, Halftone or Solid by id
        // Loops of one run: a GPU skips them where no pixel enters. A
        // software rasteriser runs every loop's body once for a block (and
        // both sides of every if), so there only later turns are saved.
        int halftoneRuns = inside && fm == kFillHalftone ? 1 : 0;
        for (int run = 0; run < halftoneRuns; ++run) {
            float cs = 7.0 / 1080.0;
            vec2 cc = (floor(P / cs) + 0.5) * cs;
            float dotCover = 1.0 - smoothstep(0.25, 0.35, length((P - cc) / cs));
            vec3 ink = hueRGB(Hue + float(bid) * 0.17, 0.85) * (0.4 + LU(toUV(cc)));
            layOver(col, ca, ink, dotCover * al * 0.9);
        }
        int solidRuns = inside && fm == kFillSolid ? 1 : 0;
        for (int run = 0; run < solidRuns; ++run) layOver(col, ca, hueRGB(Hue + float(bid) * 0.17, 0.7), 0.55 * al);

        float o = sty == kStyleBox ? abs(box - r) : abs(dl - r);
        float lw = px * Line;
        float ln = 1.0 - smoothstep(0.0, lw, o);
        if (reduced && lw < pxR) ln = (1.0 - smoothstep(0.0, pxR, o)) * (lw / pxR);
        if (sty == kStyleCrosshair) {
            float aw = px * Line * 0.7;
            float axes = 1.0 - smoothstep(0.0, aw, min(abs(d.x), abs(d.y)));
            if (reduced && aw < pxR) axes = (1.0 - smoothstep(0.0, pxR, min(abs(d.x), abs(d.y)))) * (aw / pxR);
            ln = max(ln, axes * step(dl, r * 1.35));
        }
        if (sty == kStyleBars) {
            float bx = abs(d.x) - r * 1.1;
            ln = max(ln, step(abs(d.y), r * 0.9) * step(0.0, bx) * step(bx, r * 0.12) *
                             step(0.5, fract(d.y / r * 4.0)));
        }
        ov = max(ov, ln * al);

        // The label only where its cells and rim can reach.
        vec2 l0 = c + vec2(0.72 * r);
        float lh = 12.0 * px;
        vec2 lq = P - l0;
        float lm = px + pxR;
        int labelRuns = Labels && min(lq.x, lq.y) > -lm && lq.x < 2.4 * lh + lm && lq.y < lh + lm ? 1 : 0;
        for (int run = 0; run < labelRuns; ++run) {
            vec2 ink = labelInk(P, l0, lh, bid, px, pxR, ss);
            ov = max(ov, ink.x * al);
            rk = max(rk, ink.y * al);
        }
    }

    if (rk > 0.0) layOver(col, ca, vec3(0.0), clamp(rk * 0.85, 0.0, 1.0));
    layOver(col, ca, vec3(1.0), clamp(ov, 0.0, 1.0));
    fragColor = finish(col, ca, uv);
}

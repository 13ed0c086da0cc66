
// ---------------------------------------------------------------- QelFX common
// Shared by every effect body. uv runs 0..1 over the visible picture (origin
// bottom left); the host input is sampled at uv * maxUV, the analysis fields
// at uv. Colours are premultiplied unless a name says RGB or straight.

uniform vec2 maxUV;
uniform sampler2D maskField;   // r mask, g small blur, b large blur, a luma
uniform vec2 fieldTexel;       // one analysis texel in uv
uniform float beatClock;       // host bars elapsed
uniform sampler2D motionField; // r motion history, g raw motion, b luma
vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
uniform sampler2D physField;   // rg body velocity (uv/s), ba spring displacement (uv)
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

#define PI 3.14159265359
#define TAU 6.28318530718

// P space: x scaled by the aspect ratio, height 1, isotropic lengths.
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
// One output pixel. When the effect renders at another size than the
// output, fxOutputSize is the output's size in pixels; 0 means the same.
uniform vec2 fxOutputSize;
float PX() { return 1.0 / max(fxOutputSize.y > 0.0 ? fxOutputSize.y : resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
// rot2(a) * v turns v counter-clockwise by a.
mat2 rot2(float a)
{
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

// Hashes: pseudo-random values in 0..1 from a position.
float hash11(float p)
{
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}
float hash21(vec2 p)
{
    vec3 p3 = fract(p.xyx * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}
vec2 hash22(vec2 p)
{
    vec3 p3 = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.xx + p3.yz) * p3.zy);
}
vec3 hash32(vec2 p)
{
    vec3 p3 = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yxz + 33.33);
    return fract((p3.xxy + p3.yzz) * p3.zyx);
}

// Value noise, 0..1.
float vnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// 3D simplex noise, about -1..1: a permutation polynomial modulo 289 picks
// one of 49 gradients on a 7 x 7 ring for each of the four simplex corners.
vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289((x * 34.0 + 1.0) * x); }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }
float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    // Skew to the simplex lattice: first corner and offset from it.
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    // The other three corners, ordered by the largest offset components.
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = _m289(i);
    vec4 p = _perm(_perm(_perm(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y + vec4(0.0, i1.y, i2.y, 1.0)) +
                   i.x + vec4(0.0, i1.x, i2.x, 1.0));

    // Gradients on the 7 x 7 ring folded onto an octahedron.
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 g0 = vec3(a0.xy, h.x);
    vec3 g1 = vec3(a0.zw, h.y);
    vec3 g2 = vec3(a1.xy, h.z);
    vec3 g3 = vec3(a1.zw, h.w);
    vec4 norm = _tis(vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)));
    g0 *= norm.x;
    g1 *= norm.y;
    g2 *= norm.z;
    g3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}

// Five octaves of value noise, 0..1.
float fbm2(vec2 p)
{
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 5; ++k) {
        s += a * vnoise(p);
        p = rot2(0.5) * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}
// Four octaves of simplex noise, about 0..1.
float fbm3(vec3 p)
{
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 4; ++k) {
        s += a * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
// The host input, premultiplied. Samples stay half a texel inside the
// picture: a host texture may be larger than the picture, and its padding
// must not blend into the edge.
vec4 srcPM(vec2 p)
{
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    return texture(inputTexture, clamp(p * maxUV, h, max(maxUV - h, h)));
}
// The host input as straight colour; black where it is transparent.
vec3 srcRGB(vec2 p)
{
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}
// Person mask at full resolution, following Scope, Mask_Source and Luma_Key.
float maskAt(vec2 p)
{
    if (int(Scope + 0.5) == kScopeFullFrame) return 1.0;
    vec4 c = srcPM(p);
    if (int(Mask_Source + 0.5) == kMaskSourceLumaKey) {
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s)) * step(1e-4, c.a);
    }
    return c.a;
}
// Analysis mask field: r mask, g soft, b wide, a luma.
vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// fieldSlopes3D's slopes from its five taps: F at uv, the others two texels
// to each side (x +, x -, y +, y -).
void slopes3D(vec4 F, vec4 Fx1, vec4 Fx0, vec4 Fy1, vec4 Fy0, out vec2 gB, out vec2 gL, out vec2 gM)
{
    gB = vec2((0.65 * Fx1.b + 0.35 * Fx1.g) - (0.65 * Fx0.b + 0.35 * Fx0.g),
              (0.65 * Fy1.b + 0.35 * Fy1.g) - (0.65 * Fy0.b + 0.35 * Fy0.g));
    gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
}
// The Studio 3D looks' reading of the mask field around uv, two texels
// apart: returns the field at uv and sets the central differences of the
// inflated body (mostly the wide blur) in gB, of the picture relief inside
// the mask in gL and of the crisp edge in gM.
vec4 fieldSlopes3D(vec2 uv, out vec2 gB, out vec2 gL, out vec2 gM)
{
    vec2 e = fieldTexel * 2.0;
    vec4 F = field(uv);
    slopes3D(F, field(uv + vec2(e.x, 0.0)), field(uv - vec2(e.x, 0.0)), field(uv + vec2(0.0, e.y)),
             field(uv - vec2(0.0, e.y)), gB, gL, gM);
    return F;
}

// Studio 3D: the keyed silhouette as a lit height field. Straight colour in
// and out; a flat field (unkeyed or full-frame input) keeps its look exactly.
vec3 vol3D(vec3 col, vec2 uv, float amt)
{
    // The five field taps of fieldSlopes3D in a loop that is empty with the
    // relief off: a software rasteriser runs both sides of an if, but a loop
    // that no pixel enters only once, so the relief then costs one tap.
    int taps = amt > 0.001 ? 5 : 0;
    vec2 e = fieldTexel * 2.0;
    vec4 F = vec4(0.0), Fx1 = vec4(0.0), Fx0 = vec4(0.0), Fy1 = vec4(0.0), Fy0 = vec4(0.0);
    for (int t = 0; t < taps; ++t) {
        vec2 o = t == 1 ? vec2(e.x, 0.0) : (t == 2 ? vec2(-e.x, 0.0) : (t == 3 ? vec2(0.0, e.y) : vec2(0.0, -e.y)));
        vec4 v = field(t == 0 ? uv : uv + o);
        F = t == 0 ? v : F;
        Fx1 = t == 1 ? v : Fx1;
        Fx0 = t == 2 ? v : Fx0;
        Fy1 = t == 3 ? v : Fy1;
        Fy0 = t == 4 ? v : Fy0;
    }
    if (taps == 0) return col;
    vec2 gB, gL, gM;
    slopes3D(F, Fx1, Fx0, Fy1, Fy0, gB, gL, gM);

    vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    // Lighting of a flat surface, divided out so that flat stays unchanged.
    float flatD = 0.3 + 1.0 * Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + 1.0 * clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = mix(1.0, 0.45 * smoothstep(0.0, 0.6, F.b) + 0.55, step(0.02, 1.0 - F.b));
    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
}
vec4 vol3DPM(vec4 pm, vec2 uv, float amt)
{
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// Central difference of one channel of the mask field, per uv unit; for the
// blurred channels it points into the person.
vec2 fieldGrad(vec2 p, int ch)
{
    int k = clamp(ch, 0, 3);
    vec2 e = fieldTexel * 1.5;
    float gx = field(p + vec2(e.x, 0.0))[k] - field(p - vec2(e.x, 0.0))[k];
    float gy = field(p + vec2(0.0, e.y))[k] - field(p - vec2(0.0, e.y))[k];
    return vec2(gx, gy) / (2.0 * e);
}
// Four-stop gradient over t in 0..1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}
// Colour from 0xRRGGBB.
vec3 hex(int h) { return vec3((h >> 16) & 255, (h >> 8) & 255, h & 255) / 255.0; }
// Straight colour and coverage to premultiplied.
vec4 outPM(vec3 c, float a)
{
    a = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}
// Final guard: transparent for NaN or infinity, else a valid premultiplied
// colour. The test looks at the exponent bits so that no compiler can fold it
// away under relaxed float rules.
vec4 safePM(vec4 c)
{
    uvec4 expBits = floatBitsToUint(c) & uvec4(0x7f800000u);
    if (any(equal(expBits, uvec4(0x7f800000u)))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
// ---------------------------------------------------------------- end common

// Body physics in P space.
vec2 bodyVelP(vec2 p)
{
    vec2 v = bodyVel(p) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}
vec2 inertiaP(vec2 p)
{
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// A glossy tube along the iso-line of the wide blur, i.e. along the body's
// outline. Premultiplied; transparent off the tube.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy)
{
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + 0.2 * inset;
    // ASPECT() rather than a bare x / y: a zero-height target must not turn
    // the noise coordinate into infinity.
    vec2 pp = vec2(uv.x * ASPECT(), uv.y);
    float nz = (fbm2(pp * 7.0 + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;
    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz) * 0.6, 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = pow(1.0 - N.z, 2.0);
    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// The Studio 3D look on a premultiplied effect colour: a dome that follows
// the body, a key light swinging against the body's motion, an outline tube
// made of the effect's own colour and a soft drop shadow.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow)
{
    vec2 gB, gL, gM;
    vec4 F = fieldSlopes3D(uv, gB, gL, gM);
    vec3 N = normalize(vec3(-(7.5 * gB + 2.2 * gL) * relief, 1.0));

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    vec2 bv = bodyVel(uv) * 1.6;
    vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    vec3 Hk = normalize(Lk + V);
    float coat = pow(max(dot(N, Hk), 0.0), 110.0);
    float broad = pow(max(dot(N, Hk), 0.0), 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao +
               vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad) +
               mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-1.7 * lit);
    lit = mix(vec3(luma(lit)), lit, 1.18);
    vec4 r = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

    vec2 g = fieldGrad(uv, 2);
    vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    vec4 rim = rimTube3(uv, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, r);

    float sh = 0.55 * smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) +
               0.35 * smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b);
    vec4 o = over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
    // The result goes to the host without a further guard, and the vivid
    // tone map and the white tube highlight can push colour above coverage.
    o.a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}

// Lays a premultiplied overlay on a straight colour plus alpha.
void hudOver(inout vec3 col, inout float alpha, vec4 hud)
{
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

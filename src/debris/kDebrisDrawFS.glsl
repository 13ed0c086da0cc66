#version 410 core
// Debris draw: the final picture. For every output pixel the pieces listed
// for its 16 x 16 tile (the tiles pass, kDebrisTilesFS) are visited in index
// order, which gives the same picture as visiting all 96: the list holds
// every piece the loop below would not skip there. A piece is projected with
// a simple perspective, given its material's shape, lit like an object in the room, blurred along
// its travel, hazed by depth, and layered: pieces flying at the camera
// (z < -0.05) in front of the effect, all others behind it. Glowing
// materials add light; pieces near the floor cast a soft contact shadow.
// The composite is computed here in full (no blend state), premultiplied.
//
// DEBRIS_SHAPE, defined in front of this text, compiles the draw for one
// material shape (0..8) with the code of the others left out; without it
// the shape is the uniform mShape.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D tileTex;  // piece lists: four 24-bit masks per 16 x 16 tile

uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform float blinkSlot;  // the 1/15 s slot of the digital blink, wrapped
uniform vec2 tileOrigin;  // window position of the viewport's lower-left pixel
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
uniform int mShape;

#ifdef DEBRIS_SHAPE
#define SHAPE DEBRIS_SHAPE
#else
#define SHAPE mShape
#endif

const float DCAM = 2.0;                        // camera distance, picture heights
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light (used as is)
const float PI_ = 3.14159;

#include "kDebrisRows.glsl"

vec3 unpm(vec4 c, vec3 d)
{
    return c.a > 1e-3 ? c.rgb / c.a : d;
}

float satan(float y, float x)
{
    return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x);
}

// Piece i's own tile at t (0..1 across the tile).
vec4 tile(int i, vec2 t)
{
    vec2 origin = vec2(float(i % 12), float(i / 12));
    return textureLod(atlasTex, (origin + t) / vec2(12.0, 8.0), 0.0);
}

void main()
{
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    float floorShadow = 0.0;

    // Light bounced from the surrounding effect, and up from the floor; only
    // pixels with pieces listed need it. (fxTex has one level and the same
    // filter both ways, so sampling inside this branch needs no derivatives.)
    uvec4 listed = uvec4(texelFetch(tileTex, ivec2(gl_FragCoord.xy - tileOrigin) / 16, 0));
    vec3 env = vec3(0.0);
    vec3 floorColour = vec3(0.0);
    if (listed != uvec4(0u)) {
        vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0))
                    + texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
        env = unpm(envS / 4.0, vec3(0.0)) * min(envS.a / 4.0 + 0.15, 1.0);
        floorColour = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
    }

    // One loop over the listed pieces, lowest index first (a loop of loops
    // costs a software rasteriser a pass over the body per inner loop, even
    // with nothing listed).
    uvec4 pending = listed;
    while (pending != uvec4(0u)) {
        int word = pending.x != 0u ? 0 : (pending.y != 0u ? 1 : (pending.z != 0u ? 2 : 3));
        uint bits = pending[word];
        int i = 24 * word + findLSB(bits);
        pending[word] = bits & (bits - 1u);
        vec4 S0, S1, S2, S3;
        pieceRows(i, S0, S1, S2, S3);
        float life = S1.r;
        float z = S3.r;

        // Perspective: nearer is bigger.
        float persp = DCAM / max(DCAM + z, 0.35);
        vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
        vec2 vP = vec2(S0.z * aspect, S0.w) * persp;
        float spd = length(vP);
        float sz0 = S2.r * persp;

        // Contact shadow on the floor, before any other test.
        float hgt = S0.y - 0.03;
        if (hgt < 0.2 && uv.y < 0.08 && life >= 0.001) {
            vec2 sp = vec2(P.x - cp.x, 5.0 * (P.y - 0.03));
            floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) * exp(-12.0 * max(hgt, 0.0)) * 0.5);
        }

        float ext = sz0 * (1.0 + 8.0 * mStretch * spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA + 1.5 * spd * lastDt;
        if (length(P - cp) > ext) continue;
        if (life <= 0.0) continue;

        float age = (1.0 - life) * mLife;
        float ph = S2.g;
        float endB = 1.0 - smoothstep(0.0, 0.5, life);  // the end of life melts into a blur
        float sz = max(sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB), 1e-6);

        vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
        vec2 dp = P - cp - fl;

        // Motion blur over one frame of shutter; drops and sparks stretch themselves.
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (spd > 1e-4 && SHAPE != 3 && SHAPE != 6) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }

        // Digital pieces snap to a grid of their own size.
        if (mQuant > 0.5) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }

        float ang = S1.b;
        float tilt = S3.b;
        if (mFlutW > 0.0) {
            ang += 0.7 * sin(mFlutW * age + 1.3 * ph);
            tilt += 0.9 * sin(0.7 * mFlutW * age + ph);
        }
        float ct = cos(tilt);
        float fore = max(abs(ct), SHAPE == 2 ? 0.38 : 0.2);  // edge-on pieces are foreshortened
        float ca = cos(ang);
        float sa = sin(ang);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);

        vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        float m = 0.0;
        vec4 c = vec4(0.0);
        float emissive = 0.0;
        float thick = 0.0;  // how much of the side face shows
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);

        if (SHAPE == 0) {
            // Irregular chunk.
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            float r = length(lf);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, r);
            c = tile(i, tuv);
        } else if (SHAPE == 1) {
            // Cut polygon of 3 to 5 sides; the polished cut edge catches light.
            float nn = 3.0 + floor(3.0 * fract(0.37 * ph));
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(PI_ / nn) / cos(mod(th, 6.28318 / nn) - PI_ / nn);
            float r = length(lf);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, r);
            c = tile(i, tuv);
            c.rgb += 0.3 * thick * c.a;
        } else if (SHAPE == 2) {
            // Leaf with a midrib.
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
            thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
            c = tile(i, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
        } else if (SHAPE == 3) {
            // Drop: a small lens stretched along its travel, with a fresnel rim.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + 8.0 * mStretch * spd + blurLen;
            float r = length(q);
            m = 1.0 - smoothstep(0.85, 1.0, r);
            vec3 body = unpm(tile(i, vec2(0.5)), vec3(0.6));
            vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
            float fr = pow(1.0 - nd.z, 3.0);
            vec3 col = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr)
                       + vec3(1.6 * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0));
            c = vec4(col, 0.85 + 0.15 * fr);  // straight colour
            n = nd;
            dif = 1.0;
            backside = 1.0;
        } else if (SHAPE == 4) {
            // Gas cloud: three soft lobes slowly rolling around each other.
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
            vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
            m = 0.32 * (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(l - o1, l - o1))
                        + 0.6 * exp(-3.5 * dot(l - o2, l - o2)));
            c = vec4(unpm(tile(i, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (SHAPE == 5) {
            // Light: a point with a cross of rays, twinkling.
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
            float r = length(l);
            m = (exp(-14.0 * r * r) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y)
                                             + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)))
                * mix(1.0, tw, mTwinkle);
            c = vec4(1.6 * mix(unpm(tile(i, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
            emissive = 1.0;
        } else if (SHAPE == 6) {
            // Spark streak: white to orange to red as it cools.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + 14.0 * mStretch * spd + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len))
                * mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
            vec3 hot = 1.8 * mix(unpm(tile(i, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
            emissive = 1.0;
        } else if (SHAPE == 7) {
            // Grain.
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(tile(i, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
        } else {
            // Digital square: blinks out in about 18 % of the 1/15 s slots.
            if (h21(vec2(float(i), blinkSlot)) < 0.18) continue;
            vec2 lq = dp / sz;
            float box = max(abs(lq.x), abs(lq.y));
            m = step(box, 0.7);
            thick = 0.4 * step(0.55, box);
            c = tile(i, clamp(0.5 * lq + 0.5, 0.02, 0.98));
        }

        // Room lighting; emissive materials light themselves.
        if (emissive < 0.5 && SHAPE != 3) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-10.0 * max(S0.y - 0.03, 0.0));
            vec3 floorBounce = floorColour * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + 0.45 * env * alb + floorBounce * alb;
            col = mix(col, 0.55 * col, thick);  // the side face is in shade
            if (SHAPE == 1 || SHAPE == 8)
                col += vec3(0.8 * pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0));
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        c.rgb *= 0.72 + 0.56 * fract(3.17 * ph);  // every piece a little brighter or darker

        if (SHAPE == 4) m /= (1.0 + mExpand * (1.0 - life)) * (1.0 + mExpand * (1.0 - life));
        if (SHAPE == 5) m += 0.18 / (1.0 + 10.0 * dot(l, l));

        float rb = length(lf);
        float blob = 0.85 * exp(-1.6 * rb * rb);
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

        // Far pieces are hazier and dimmer.
        float dof = clamp(0.35 * abs(z), 0.0, 0.6);
        m = m * (1.0 - 0.35 * dof);
        if (z > 0.0) c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);
        m = m * smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
        if (m <= 0.001) continue;

        bool inFront = z < -0.05;
        if (emissive > 0.0) {
            vec3 glow = c.rgb * m * emissive;
            if (inFront)
                glowF += glow;
            else
                glowB += glow;
            c = c * (1.0 - emissive);
        }

        c = c * m;
        if (inFront)
            front = c + front * (1.0 - c.a);
        else
            back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);  // the effect covers the pieces behind it
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}

#version 410 core
// Debris physics: 96 pieces, one texel each. The fragment's x is the piece.
// Every stage pass runs the whole update from the same current rows and
// writes only the row named by `stage`, so the four passes must compute
// bit-identical updates: nothing here may depend on `stage` before the end.
//
// The rows are those of kDebrisRows. Positions are uv (0..1, y up); P units
// multiply x by aspect.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // effect output: pieces are only cut from solid parts
uniform sampler2D physTex;    // body field P: rg body velocity
uniform sampler2D fieldTex;   // mask field: r mask, g small blur, b wide blur
uniform sampler2D motionTex;  // motion field: r motion history

uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

#include "kDebrisRows.glsl"

float wideBlur(vec2 p)
{
    return textureLod(fieldTex, p, 0.0).b;
}

// Central differences of the wide mask blur, in uv (no aspect correction).
vec2 outlineGradient(vec2 p)
{
    return vec2(wideBlur(p + vec2(0.004, 0.0)) - wideBlur(p - vec2(0.004, 0.0)),
                wideBlur(p + vec2(0.0, 0.004)) - wideBlur(p - vec2(0.0, 0.004)));
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 S0, S1, S2, S3;
    pieceRows(i, S0, S1, S2, S3);

    vec2 pos = S0.xy;
    vec2 vel = S0.zw;
    float life = S1.x;
    float grav = S1.y;
    float ang = S1.z;
    float spin = S1.w;
    float size = S2.x;
    float sd = S2.y;
    float spawned = 0.0;
    float lifeSStored = S2.w;
    float lifeS = S2.w > 0.1 ? S2.w : 1.0;
    float z = S3.x;
    float vz = S3.y;
    float tilt = S3.z;
    float tspd = S3.w;

    if (life > 0.0) {
        // Exact solution of linear drag: frame-rate independent. Bigger
        // pieces are heavier for their area and fall faster.
        float sizeMid = (mSizeMin + mSizeMax) * 0.5;
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vPrev = vel;
        vel = gv + (vPrev - gv) * k;

        vel += vec2(h21(vec2(fi, seed)) - 0.5, h21(vec2(seed, fi + 5.0)) - 0.5) * mTurb
               * vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;

        pos += gv * dt + (vPrev - gv) * tau * (1.0 - k);

        // The moving body, at its depth only.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = textureLod(fieldTex, pos, 0.0);
            if (Fc.r > 0.5) {
                vec2 gn = outlineGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gl = length(gP);
                if (gl > 1e-6) {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = textureLod(physTex, pos, 0.0).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;  // grazing hits tumble
                        tspd += abs(vn) * 6.0 * fr;
                        vec2 v = bP + vr;
                        vel = vec2(v.x / aspect, v.y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // Floor: bounce, settle, slide and lie down flat.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;
                    vel.x = vel.x * (1.0 - 0.7 * mFric);
                    spin = spin * 0.4;
                    tspd = tspd * 0.3;
                }
                vel.x = vel.x * exp(-6.0 * mFric * dt);
                const float PI_ = 3.14159;
                tilt = mix(tilt, PI_ * floor(tilt / PI_ + 0.5), 0.25);
            }
        }

        // The frame sides are walls.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz = vz * k;
        z = clamp(z + vz * dt, -1.1, 3.0);

        ang += spin * dt;
        spin = spin * exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd = tspd * exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);

        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // Spawn test: the first of 24 candidate points on the moving outline wins.
        for (int k = 0; k < 24; ++k) {
            float fk = float(k);
            vec2 c = vec2(h21(vec2(1.37 * fi + fk, 1.1 * seed)), h21(vec2(2.11 * fk + fi, 1.7 * seed + 3.0)));
            vec2 bv = textureLod(physTex, c, 0.0).rg * 1.6;
            float spd = length(vec2(bv.x * aspect, bv.y));
            float edge = 1.0 - abs(wideBlur(c) - 0.5) * 2.0;  // 1 on the outline
            float mot = useMotion > 0.5 ? textureLod(motionTex, c, 0.0).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || textureLod(fxTex, c, 0.0).a < 0.6) continue;

            vec2 gn = outlineGradient(c);
            float gl = length(gn);
            vec2 nout = gl > 1e-5 ? -gn / gl : vec2(0.0);

            // A body at rest sheds only drips, from its undersides.
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip) continue;
            if (drip && h21(vec2(fi + 3.0, 2.3 * seed)) > 0.25) continue;

            vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)), h21(vec2(seed, 3.0 * fi)),
                           h21(vec2(0.7 * seed, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);  // gentle to violent move
            vec2 inherited = bv * mInherit * inertia;

            pos = c;
            z = 0.0;
            life = 1.0;
            ang = 0.0;
            tilt = 0.0;
            if (drip) {
                vel = vec2(0.0, -0.05);
                vz = 0.0;
            } else {
                vel = inherited + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * vec2(1.0 / aspect, 1.0) * inertia
                      + (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
                // Some fly at the camera, some away.
                vz = (hh.w - 0.5) * 2.0 * (1.8 * mPop + 0.15) * (0.4 + strong) * inertia;
            }
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tspd = (hh.z - 0.5) * 2.0 * (1.2 * mSpin + 0.4) * (0.4 + strong);

            // Log-normal and wide: tiny bits and a few big chunks.
            float sMid = (mSizeMin + mSizeMax) * 0.5;
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size = size * exp((hh.w - 0.5) * 1.9);
            size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);

            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
            if (!drip) vel = (vel - inherited) / sqrt(massK) + inherited * (0.7 + 0.6 * fract(5.3 * hh.y));

            lifeSStored = 0.6 + 0.8 * fract(7.31 * hh.x + hh.w);
            sd = 97.0 * hh.x;
            spawned = 1.0;
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, sd, spawned, lifeSStored);
    else
        fragColor = vec4(z, vz, tilt, tspd);
}

#version 410 core
// Body velocity and inertial spring, once per frame, into two targets:
//   attachment 0 -> spring field V: (spring velocity, this frame's mask g and a)
//   attachment 1 -> body field P:   (body velocity in uv/s, spring displacement)
// Velocity: regularised Lucas-Kanade over a 5 x 5 window on a soft signal
// (mask blur plus some luma); the temporal derivative compares with the
// signal V kept from last frame. The signal pass before this one leaves the
// signal's differences per texel in signalTex. Velocity spreads from the neighbours and is
// kept longer inside the body. The spring (about 1.6 Hz, damping ratio 0.35)
// is driven by the body's acceleration; its displacement stays within 0.08 uv.
uniform sampler2D fieldTex;  // mask field
uniform sampler2D physTex;   // P of the previous frame
uniform sampler2D physVTex;  // V of the previous frame
uniform sampler2D signalTex; // the signal's differences (see kPhysicsSignalFS)
uniform vec2 fieldToSignal;  // scale and offset from the fields' uv to signalTex's
uniform vec2 fieldToSignalOffset;
uniform vec2 fieldTexel;
uniform float dt;            // seconds, 1/240 .. 1/15
uniform float warm;
uniform float inertia;
in vec2 uv;
layout(location = 0) out vec4 springOut;  // V
layout(location = 1) out vec4 bodyOut;    // P

void main()
{
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);
    vec2 e = fieldTexel;

    // Lucas-Kanade sums.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec4 d = texture(signalTex, q * fieldToSignal + fieldToSignalOffset);
            vec2 g = d.rg / (2.0 * e);
            float t = d.b / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }
    float tr = sxx + syy;
    float lambda = tr * 0.02 + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn));  // keying and sensor noise is not motion

    float c1 = smoothstep(20.0, 200.0, tr) * warm;  // only where there is structure

    // Neighbour velocity; velocities from inside the body count more.
    vec2 nbr = vec2(0.0);
    float nbrWeights = 0.0;
    for (int k = 0; k < 8; ++k) {
        float an = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float w = 0.3 + texture(fieldTex, q).g;
        nbr += texture(physTex, q).rg * w;
        nbrWeights += w;
    }
    nbr /= nbrWeights;

    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, c1 * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    const float kSpring = 101.0;
    float c = 2.0 * 0.35 * sqrt(kSpring);
    vec2 sv = Vp.rg + (-kSpring * Pp.ba - c * Vp.rg - acc * 3.0 * inertia) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    springOut = vec4(sv * warm, F.g, F.a);
    bodyOut = vec4(vel, D * warm);
}

#version 410 core
// Body velocity and inertial spring, run twice per frame on the same inputs:
//   stage 0 -> spring field V: (spring velocity, this frame's mask g and a)
//   stage 1 -> body field P:   (body velocity in uv/s, spring displacement)
// Velocity: regularised Lucas-Kanade over a 5 x 5 window on a soft signal
// (mask blur plus some luma); the temporal derivative compares with the
// signal V kept from last frame. Velocity spreads from the neighbours and is
// kept longer inside the body. The spring (about 1.6 Hz, damping ratio 0.35)
// is driven by the body's acceleration; its displacement stays within 0.08 uv.
uniform sampler2D fieldTex;  // mask field
uniform sampler2D physTex;   // P of the previous frame
uniform sampler2D physVTex;  // V of the previous frame
uniform vec2 fieldTexel;
uniform float dt;            // seconds, 1/240 .. 1/15
uniform float warm;
uniform float inertia;
uniform float stage;         // 0 writes V, 1 writes P
in vec2 uv;
out vec4 fragColor;

float sig(vec2 q)
{
    vec4 f = texture(fieldTex, q);
    return f.g * 0.75 + f.a * 0.25;
}

float prevSig(vec2 q)
{
    vec4 v = texture(physVTex, q);
    return v.b * 0.75 + v.a * 0.25;
}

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
            vec2 g = vec2(sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0)),
                          sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e);
            float t = (sig(q) - prevSig(q)) / dt;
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

    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
}

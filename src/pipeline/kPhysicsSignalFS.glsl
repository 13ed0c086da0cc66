#version 410 core
// The signal of the body physics' velocity window, once per texel, so that
// each of the window's 25 taps reads one texel of this instead of six of the
// fields:
//   r, g: central differences of the signal across one texel in x and in y
//         (not yet divided by the distance 2 texels)
//   b:    the signal minus last frame's signal (not yet divided by dt)
//   a:    the signal
// The signal is the mask blur plus some luma; last frame's comes from the
// spring field V, which keeps that frame's mask g and a. Every value is a
// linear combination of texels, so a bilinear tap between texels of this
// gives what the same combination of bilinear taps of the fields gives. This
// target reaches a few texels beyond the fields on every side, where the
// fields' taps are clamped to their edge, so that holds at the edges too.
uniform sampler2D fieldTex;  // mask field
uniform sampler2D physVTex;  // V of the previous frame
uniform vec2 fieldTexel;
uniform vec2 signalToField;  // scale and offset from this target's uv to the fields' uv
uniform vec2 signalToFieldOffset;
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
    vec2 e = fieldTexel;
    vec2 p = uv * signalToField - signalToFieldOffset;
    float s = sig(p);
    fragColor = vec4(sig(p + vec2(e.x, 0.0)) - sig(p - vec2(e.x, 0.0)),
                     sig(p + vec2(0.0, e.y)) - sig(p - vec2(0.0, e.y)),
                     s - prevSig(p), s);
}

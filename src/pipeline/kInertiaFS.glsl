#version 410 core
// Inertia pass: the spring displacement low-passed over a nine-tap
// golden-angle disc (centre weighted 2), once per frame at analysis size.
// aspYX makes the disc round in output pixels. Output (displacement, 0, 1).
uniform sampler2D physTex;  // body field P, displacement in b and a
uniform float aspYX;        // viewport height / width
in vec2 uv;
out vec4 fragColor;

void main()
{
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int k = 0; k < 9; ++k) {
        float an = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * r * aspYX, sin(an) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * w;
        weights += w;
    }
    fragColor = vec4(sum / weights, 0.0, 1.0);
}

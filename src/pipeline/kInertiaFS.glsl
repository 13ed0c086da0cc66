#version 410 core
// Inertia pass: the spring displacement low-passed over a nine-tap
// golden-angle disc (centre weighted 2), once per frame at analysis size.
// aspYX makes the disc round in output pixels. Output (displacement, 0, 1).
uniform sampler2D physTex;  // body field P, displacement in b and a
uniform float aspYX;        // viewport height / width
in vec2 uv;
out vec4 fragColor;

#include "../shaders/kInertiaDisc.glsl"

void main()
{
    fragColor = vec4(fxInertiaDisc(physTex, uv, aspYX, 9), 0.0, 1.0);
}

#version 410 core
// Pass-through vertex stage of the framework's own passes: the screen quad's
// position and its 0..1 texture coordinate, which covers the whole target.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;

void main()
{
    uv = vUV;
    gl_Position = vPosition;
}

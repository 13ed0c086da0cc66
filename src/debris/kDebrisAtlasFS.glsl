#version 410 core
// Piece atlas: 12 x 8 tiles of 32 x 32 texels, piece i owning tile
// (i mod 12, i div 12) from the bottom left. A piece born this frame copies
// a square of the effect, +-size picture heights around its birth point,
// into its tile; every other tile keeps its picture.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;  // new row 0: the birth point
uniform sampler2D s2Tex;  // new row 2: size and spawned flag
uniform float aspect;

void main()
{
    vec2 tile = floor(uv * vec2(12.0, 8.0));
    int i = int(12.0 * tile.y + tile.x);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    fragColor = textureLod(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0), 0.0);
}

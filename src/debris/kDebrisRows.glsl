// The pieces' state: 96 pieces, one texel each, in four rows:
//   s0 (pos.xy uv, vel.xy uv/s), s1 (life, grav, ang, spin),
//   s2 (size, sd, spawned, lifeS), s3 (z, vz, tilt, tspd).
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;

// Piece i's four rows.
void pieceRows(int i, out vec4 S0, out vec4 S1, out vec4 S2, out vec4 S3)
{
    S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
}

// 2D-to-1D hash: every random number of the debris system comes from it.
float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

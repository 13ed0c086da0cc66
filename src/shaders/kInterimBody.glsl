// Stand-in effect body: passes the input through the framework unchanged.
void main()
{
    fragColor = safePM(srcPM(i_uv / maxUV));
}

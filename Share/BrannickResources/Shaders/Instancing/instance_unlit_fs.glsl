#version 120
// The fragment stage of unlit instanced draws: the interpolated colour.

void main()
{
    gl_FragColor = gl_Color;
}

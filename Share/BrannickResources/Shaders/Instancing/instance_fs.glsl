#version 120
// The fragment stage of instanced draws, lit or unlit: the interpolated colour.

void main()
{
    gl_FragColor = gl_Color;
}

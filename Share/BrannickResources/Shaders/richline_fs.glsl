#version 120
// The fragment stage of rich lines: one colour for the whole line.

uniform vec4 lineColor;

void main()
{
    gl_FragColor = lineColor;
}

#version 120
// The grading pass's quad: clip-space corners, their texture coordinate as `uv`.

varying vec2 uv;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    uv = gl_MultiTexCoord0.st;
}

#version 130
// The outline pass's quad: clip-space corners, their texture coordinate as `uv`.

out vec2 uv;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    uv = gl_MultiTexCoord0.st;
}

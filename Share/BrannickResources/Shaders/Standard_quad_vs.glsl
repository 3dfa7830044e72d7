#version 120
// The vertex stage of full-screen quad programs: the quad comes in clip space already (the
// pass draws it with identity matrices), and its texture coordinates go on to the fragment
// stage as texture coordinate set 0 (gl_TexCoord[0]) and as `uv`, its colour as gl_Color.

varying vec2 uv;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    uv = gl_MultiTexCoord0.st;
    gl_FrontColor = gl_Color;
}

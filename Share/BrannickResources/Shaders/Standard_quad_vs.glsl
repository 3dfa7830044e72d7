#version 120
// The vertex stage of full-screen quad programs: the quad comes in clip space already (the
// pass draws it with identity matrices), and its texture coordinates go on to the fragment
// stage as texture coordinate set 0 (gl_TexCoord[0]), its colour as gl_Color.

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
}

#version 120
// The vertex stage of instanced draws of geometry without texture coordinates, unlit: each
// instance's world matrix comes in the four generic attributes of texture-coordinate sets 0
// to 3 (the rows of the matrix in memory order, so that they are the columns of a GLSL
// matrix), and the device's world matrix is the identity.

attribute vec4 attrUV0;
attribute vec4 attrUV1;
attribute vec4 attrUV2;
attribute vec4 attrUV3;

void main()
{
    mat4 world = mat4(attrUV0, attrUV1, attrUV2, attrUV3);
    gl_Position = gl_ModelViewProjectionMatrix * (world * gl_Vertex);
    gl_FrontColor = gl_Color;
}

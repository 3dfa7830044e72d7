#version 110
// The vertex stage of the program "Skybox": the cube of half-size 1 around the sky camera,
// placed by "mvpMatrix" (linked to the sky camera), each corner's position passed on as the
// direction to look the cube map up with.

attribute vec3 attrVertex;

uniform mat4 mvpMatrix;

varying vec3 vDirection;

void main()
{
    vDirection = attrVertex;
    gl_Position = mvpMatrix * vec4(attrVertex, 1.0);
}

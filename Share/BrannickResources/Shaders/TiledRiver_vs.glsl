#version 120
// The river's water: the surface's texture coordinates (set 0) go on to the waves.

attribute vec3 attrVertex;
attribute vec2 attrUV0;

uniform mat4 mvpMatrix;

varying vec2 uv;

void main()
{
    uv = attrUV0;
    gl_Position = mvpMatrix * vec4(attrVertex, 1.0);
}

#version 110
// The screen quad of the tone-mapping pass (GLSL 1.10 with named attributes): corners in clip
// space, their texture coordinates on as texCoords.
attribute vec3 attrVertex;
attribute vec2 attrUV0;
varying vec2 texCoords;
void main()
{
    texCoords = attrUV0;
    gl_Position = vec4(attrVertex, 1.0);
}

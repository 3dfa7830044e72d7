#version 330
// The screen quad of the ambient-occlusion passes (GLSL 3.30): corners in clip space, their
// texture coordinates on as TexCoord.
in vec3 attrVertex;
in vec2 attrUV0;
out vec2 TexCoord;
void main()
{
    TexCoord = attrUV0;
    gl_Position = vec4(attrVertex, 1.0);
}

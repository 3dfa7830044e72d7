// The clip-plane geometry, with its window position for the fragment stage.
attribute vec3 attrNormal;
attribute vec3 attrVertex;
uniform mat4 mvpMatrix;
varying vec4 vScreenPos;
varying vec3 vNormal;
void main()
{
    gl_Position = mvpMatrix * vec4(attrVertex, 1.0);
    vScreenPos = gl_Position;
    vNormal = gl_NormalMatrix * attrNormal;
}

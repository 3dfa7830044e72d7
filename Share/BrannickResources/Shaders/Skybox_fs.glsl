#version 110
// The fragment stage of the program "Skybox": the cube map on unit 0 seen in the direction of
// the fragment. The world is z-up; a cube map's faces follow the y-up rule of the OpenGL
// specification, so the direction is turned a quarter round x before the look-up. The sky box
// puts its six pictures on the faces that this turn brings them to, each upright and
// unmirrored as the six-face path draws it.

uniform samplerCube environment;

varying vec3 vDirection;

void main()
{
    gl_FragColor = textureCube(environment, vec3(vDirection.x, -vDirection.z, vDirection.y));
}

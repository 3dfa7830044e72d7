#version 120
// The vertex stage of instanced draws of geometry with normals and without texture
// coordinates, lit per vertex by light 0 (directional) and the scene's ambient light as the
// fixed-function pipeline lights the material: each instance's world matrix comes in the
// four generic attributes of texture-coordinate sets 0 to 3 (the rows of the matrix in
// memory order, so that they are the columns of a GLSL matrix), and the device's world
// matrix is the identity. Normals follow the matrix's 3 x 3 part, which is exact for
// rotations and for scalings along the axes of axis-aligned faces.

attribute vec4 attrUV0;
attribute vec4 attrUV1;
attribute vec4 attrUV2;
attribute vec4 attrUV3;

void main()
{
    mat4 world = mat4(attrUV0, attrUV1, attrUV2, attrUV3);
    gl_Position = gl_ModelViewProjectionMatrix * (world * gl_Vertex);
    vec3 normal = normalize(gl_NormalMatrix * (mat3(world) * gl_Normal));
    vec3 towardLight = normalize(gl_LightSource[0].position.xyz);
    vec4 colour = gl_FrontLightModelProduct.sceneColor + gl_FrontLightProduct[0].ambient +
                  max(dot(normal, towardLight), 0.0) * gl_FrontLightProduct[0].diffuse;
    gl_FrontColor = vec4(colour.rgb, gl_FrontMaterial.diffuse.a);
}

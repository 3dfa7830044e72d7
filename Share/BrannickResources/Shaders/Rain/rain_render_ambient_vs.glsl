#version 420
// The rain's streaks: each drop is one quad whose four vertices carry the drop's texel
// (position xy), their corner (position z, 1 to 4; the texture coordinates 0 to 1), the
// drop's streak picture and size (normal x: 1 to 9, y: 1 or above 1.8) and the rain's tint
// (colour). The quad hangs from the drop up its fall, turned about the fall to face the
// camera's line of sight (taken into the node's space by the transposed inverse of the
// model-view matrix). The streak set is chosen by how steeply the camera looks at the fall:
// every 20 degrees from the side (0) to along it (80).

in vec3 attrVertex;
in vec3 attrNormal;
in vec4 attrColor;
in vec2 attrUV0;

// Texture units 0 and 1: the drops' positions now and their speeds.
uniform sampler2D positionTexture;
uniform sampler2D speedTexture;

uniform vec4 vColor;
uniform mat4 mvpMatrix;
uniform mat3 normalMat;
uniform float rainSpriteWidth;
uniform float rainSpriteHeight;

out vec2 streakUV;
flat out int streakSet;
flat out float streakLayer;
out vec4 streakColour;

// The unit vector, or the fallback for a vector without length.
vec3 Direction(vec3 v, vec3 fallback)
{
    float length2 = dot(v, v);
    return length2 > 1e-12 ? v * inversesqrt(length2) : fallback;
}

void main()
{
    ivec2 texel = ivec2(attrVertex.xy * vec2(textureSize(positionTexture, 0)));
    vec3 drop = texelFetch(positionTexture, texel, 0).xyz;
    vec3 fall = Direction(texelFetch(speedTexture, texel, 0).xyz, vec3(0.0, 0.0, -1.0));
    // Back along the line of sight (the view's +z) in the node's space: the view's turn undone.
    vec3 toCamera = Direction(vec3(0.0, 0.0, 1.0) * normalMat, vec3(0.0, -1.0, 0.0));
    vec3 up = -fall;
    vec3 across = Direction(cross(up, toCamera), Direction(cross(up, vec3(0.0, 1.0, 0.0)), vec3(1.0, 0.0, 0.0)));

    // Texture coordinate (0, 0) is the quad's top left corner: the quad's two triangles then
    // turn counter-clockwise on the screen. The picture's v runs up.
    vec2 picture = vec2(attrUV0.x, 1.0 - attrUV0.y);
    float scale = attrNormal.y;
    vec3 corner = drop + across * ((picture.x - 0.5) * rainSpriteWidth * scale) +
        up * (picture.y * rainSpriteHeight * scale);
    gl_Position = mvpMatrix * vec4(corner, 1.0);

    float steepness = degrees(asin(clamp(abs(dot(toCamera, fall)), 0.0, 1.0)));
    streakSet = clamp(int(steepness / 20.0 + 0.5), 0, 4);
    streakLayer = clamp(attrNormal.x - 1.0, 0.0, 9.0);
    streakUV = picture;
    // The rain's random tint shows only lightly over the material's colour.
    streakColour = vColor * vec4(mix(vec3(1.0), attrColor.rgb, 0.2), 1.0);
}

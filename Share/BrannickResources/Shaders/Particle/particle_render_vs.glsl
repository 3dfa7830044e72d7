#version 420
// The particles' sprites: each particle is one quad whose four vertices carry the particle's
// texel (position xy) and their corner (position z, 1 to 4; the texture coordinates 0 to 1).
// The quad is placed where the simulation put the particle, turned towards the camera and
// sized and coloured by the particle's age; free particles draw nothing. The simulation's
// channels are described in particle_init_ps.glsl.

in vec3 attrVertex;
in vec2 attrUV0;

// Texture units 0 to 6, in this order: the CPU's state and the simulation's outputs.
uniform sampler2D stateTexture;
uniform sampler2D positionTexture;
uniform sampler2D speedTexture;
uniform sampler2D accelerationTexture;
uniform sampler2D sizeTexture;
uniform sampler2D colorStartTexture;
uniform sampler2D colorEndTexture;

uniform vec3 cameraPosition;
uniform mat3 transInverseViewMatrix;
uniform mat4 modelMatrix;
uniform mat4 viewProjectMatrix;

uniform bool spriteAnimate;
uniform bool spriteAnimateLoop;
uniform int spriteRows;
uniform int spriteColumes;
uniform int frameCount;
uniform int frameRandOffset;
uniform int frameDuration;
uniform int billboardType;
uniform bool atCameraPos;

out vec2 spriteUV;
out vec4 spriteColour;

// The unit vector, or the fallback for a vector without length.
vec3 Direction(vec3 v, vec3 fallback)
{
    float length2 = dot(v, v);
    return length2 > 1e-12 ? v * inversesqrt(length2) : fallback;
}

void main()
{
    // The particle's texel: its centre's coordinates times the pool's size.
    ivec2 texel = ivec2(attrVertex.xy * vec2(textureSize(stateTexture, 0)));
    vec4 state = texelFetch(stateTexture, texel, 0);
    // Texture coordinate (0, 0) is the quad's top left corner: the quad's two triangles then
    // turn counter-clockwise on the screen. The picture's v runs up.
    vec2 picture = vec2(attrUV0.x, 1.0 - attrUV0.y);
    spriteUV = picture;
    spriteColour = vec4(0.0);
    if (state.r < 0.5) {
        // Outside the clip volume: the quad is dropped.
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }

    vec3 position = texelFetch(positionTexture, texel, 0).xyz;
    vec4 speed = texelFetch(speedTexture, texel, 0);
    vec4 acceleration = texelFetch(accelerationTexture, texel, 0);
    vec4 size = texelFetch(sizeTexture, texel, 0);
    vec4 colorStart = texelFetch(colorStartTexture, texel, 0);
    vec4 colorEnd = texelFetch(colorEndTexture, texel, 0);

    float ageMs = max(state.g - state.b, 0.0);
    float age = state.g > 0.0 ? clamp(ageMs / state.g, 0.0, 1.0) : 0.0;

    vec2 extent = size.xy;
#ifdef USE_SIZE_ANIM
    extent = mix(size.xy, size.zw, age);
#endif
    spriteColour = colorStart;
#ifdef USE_COLOR_ANIM
    spriteColour = mix(colorStart, colorEnd, age);
#endif

    // The camera's axes in the world: the rows of the inverse of the view's turn, which are
    // the columns of its transposed inverse.
    vec3 cameraRight = vec3(1.0, 0.0, 0.0) * transInverseViewMatrix;
    vec3 cameraUp = vec3(0.0, 1.0, 0.0) * transInverseViewMatrix;
    vec3 cameraBack = vec3(0.0, 0.0, 1.0) * transInverseViewMatrix;
    vec4 centre = modelMatrix * vec4(position, 1.0);
    vec3 back = atCameraPos ? Direction(cameraPosition - centre.xyz, cameraBack) : cameraBack;
    vec3 up = Direction(cameraUp - dot(cameraUp, back) * back, cameraUp);
    vec3 right = Direction(cross(up, back), cameraRight);
    if (billboardType == 2) {
        up = Direction((modelMatrix * vec4(0.0, 0.0, 1.0, 0.0)).xyz, cameraUp);
        right = Direction(cross(up, back), cameraRight);
    }
    // Sizes are in the node's units.
    extent *= length((modelMatrix * vec4(1.0, 0.0, 0.0, 0.0)).xyz);

    vec2 corner = (picture - 0.5) * extent;
#ifdef USE_SELF_ROTATE
    float angle = acceleration.w * ageMs * 0.001;
    corner = mat2(cos(angle), sin(angle), -sin(angle), cos(angle)) * corner;
#endif
    vec3 world = centre.xyz / centre.w + right * corner.x + up * corner.y;
    gl_Position = viewProjectMatrix * vec4(world, 1.0);

#ifdef USE_SPRITE_ANIMATION
    int columns = max(spriteColumes, 1);
    int rows = max(spriteRows, 1);
    int frames = frameCount > 0 ? min(frameCount, rows * columns) : rows * columns;
    int frame = int(speed.w);
    if (spriteAnimate && frameDuration > 0)
        frame += int(ageMs / float(frameDuration));
    frame = spriteAnimateLoop ? frame % frames : min(frame, frames - 1);
    // Frames run along the rows of the sheet, its top row first.
    vec2 cell = vec2(float(frame % columns), float(rows - 1 - frame / columns));
    spriteUV = (cell + picture) / vec2(float(columns), float(rows));
#endif
}

// The particles' simulation: one fragment per particle, the texel of the particle in every
// input, which writes the particle's new quantities to the outputs their defines number. The
// engine puts the version line (GLSL 4.20) and the defines before this text.
//
// Inputs: the CPU's state (red: 0 free, 2 newborn, 1 alive; green: total life and blue:
// remaining life in milliseconds; alpha: the step in seconds with USE_TIME) and the quantities
// of the last frame. Channels of the quantities:
//   position      xyz the particle's place, w the remaining life it last moved at
//   speed         xyz per second, w the sprite's first animation frame
//   acceleration  xyz per second squared, w the sprite's turning speed in radians per second
//   size          xy width and height at birth, zw at death
//   colour start  rgba at birth; colour end rgba at death
// A newborn particle takes its birth values from its own random numbers, the same on every
// frame until it is alive; an alive one moves once for each CPU step, by the step's length.

layout(location = POSITION) out vec4 outPosition;
layout(location = SPEED) out vec4 outSpeed;
layout(location = ACCELERATION) out vec4 outAcceleration;
layout(location = SIZE) out vec4 outSize;
layout(location = COLORSTART) out vec4 outColorStart;
#ifdef COLOREND
layout(location = COLOREND) out vec4 outColorEnd;
#endif

// Texture units 0 to 6, in this order.
uniform sampler2D stateTexture;
uniform sampler2D positionTexture;
uniform sampler2D speedTexture;
uniform sampler2D accelerationTexture;
uniform sampler2D sizeTexture;
uniform sampler2D colorStartTexture;
uniform sampler2D colorEndTexture;

uniform vec3 pos;
uniform vec3 posRange;
uniform vec3 speed;
uniform vec3 speedRange;
uniform vec3 accelerate;
uniform vec3 accelerateRange;
uniform vec2 sizeStartMin;
uniform vec2 sizeStartMax;
uniform vec2 sizeEndMin;
uniform vec2 sizeEndMax;
uniform float spinAngleMin;
uniform float spinAngleMax;
uniform int frameRandomOffset;
uniform vec4 colorStartMin;
uniform vec4 colorStartMax;
uniform vec4 colorEndMin;
uniform vec4 colorEndMax;

// A well-mixed 32-bit hash (the "lowbias32" finaliser).
uint Mix(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The particle's random numbers, 0 to 1: from its texel and its life, which the CPU drew at
// random at its birth.
uint g_seed;
float Random()
{
    g_seed = Mix(g_seed + 0x9e3779b9u);
    return float(g_seed >> 8) * (1.0 / 16777215.0);
}
vec2 Random2() { return vec2(Random(), Random()); }
vec3 Random3() { return vec3(Random(), Random(), Random()); }
vec4 Random4() { return vec4(Random(), Random(), Random(), Random()); }

// Centre plus or minus range.
vec3 Around(vec3 centre, vec3 range)
{
    return centre + range * (2.0 * Random3() - 1.0);
}

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 state = texelFetch(stateTexture, texel, 0);
    vec4 position = texelFetch(positionTexture, texel, 0);
    vec4 velocity = texelFetch(speedTexture, texel, 0);
    vec4 acceleration = texelFetch(accelerationTexture, texel, 0);
    vec4 size = texelFetch(sizeTexture, texel, 0);
    vec4 colorStart = texelFetch(colorStartTexture, texel, 0);
    vec4 colorEnd = texelFetch(colorEndTexture, texel, 0);

    if (state.r > 1.5) {
        g_seed = Mix(uint(texel.y) * 65536u + uint(texel.x)) ^ floatBitsToUint(state.g);
        position = vec4(Around(pos, posRange), state.b);
        velocity = vec4(Around(speed, speedRange), 0.0);
        if (frameRandomOffset > 1)
            velocity.w = floor(Random() * float(frameRandomOffset) * 0.99999);
        acceleration = vec4(0.0);
#ifdef USE_ACCELERATION
        acceleration.xyz = Around(accelerate, accelerateRange);
#endif
#ifdef USE_SELF_ROTATE
        acceleration.w = mix(spinAngleMin, spinAngleMax, Random());
#endif
        size.xy = mix(sizeStartMin, sizeStartMax, Random2());
        size.zw = size.xy;
#ifdef USE_SIZE_ANIM
        size.zw = mix(sizeEndMin, sizeEndMax, Random2());
#endif
        colorStart = mix(colorStartMin, colorStartMax, Random4());
        colorEnd = colorStart;
#ifdef USE_COLOR_ANIM
        colorEnd = mix(colorEndMin, colorEndMax, Random4());
#endif
    } else if (state.r > 0.5) {
        // The remaining life changes with every CPU step, and only then.
        float stepSeconds = 0.0;
        if (state.b != position.w) {
#ifdef USE_TIME
            stepSeconds = state.a;
#else
            stepSeconds = max(position.w - state.b, 0.0) * 0.001;
#endif
        }
        // Exact for a constant acceleration.
        position.xyz += (velocity.xyz + 0.5 * acceleration.xyz * stepSeconds) * stepSeconds;
        velocity.xyz += acceleration.xyz * stepSeconds;
        position.w = state.b;
    } else {
        position = vec4(0.0);
        velocity = vec4(0.0);
        acceleration = vec4(0.0);
        size = vec4(0.0);
        colorStart = vec4(0.0);
        colorEnd = vec4(0.0);
    }

    outPosition = position;
    outSpeed = velocity;
    outAcceleration = acceleration;
    outSize = size;
    outColorStart = colorStart;
#ifdef COLOREND
    outColorEnd = colorEnd;
#endif
}

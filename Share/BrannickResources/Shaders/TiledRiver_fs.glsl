#version 120
// The river's water: the wave picture repeats every waveLength of the surface's texture
// coordinates and flows along u at speed repeats a second; the waves bend the mirrored
// environment picture by waveHeight, and the water shows both.

// Texture units 0 and 1, in this order.
uniform sampler2D environmentTexture;
uniform sampler2D waveTexture;

uniform float waveLength;
uniform float waveHeight;
uniform float speed;
uniform float elapsedTime;

varying vec2 uv;

void main()
{
    // The waves repeat along u: only the fraction of their way matters, which keeps the sum
    // below precise however long the library has run.
    vec2 flow = vec2(fract(elapsedTime * speed), 0.0);
    vec4 wave = texture2D(waveTexture, uv / max(waveLength, 0.0001) + flow);
    vec4 mirrored = texture2D(environmentTexture, uv + (wave.rg - 0.5) * (0.1 * waveHeight));
    gl_FragColor = vec4(mix(wave.rgb, mirrored.rgb, 0.35), 1.0);
}

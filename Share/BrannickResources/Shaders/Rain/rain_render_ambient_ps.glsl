#version 420
// The rain's streaks: the drop's picture of its streak set (texture units 2 to 6, from the
// side to along the fall), lit by the ambient light; alphaDivide above 1 makes the rain
// fainter.

in vec2 streakUV;
flat in int streakSet;
flat in float streakLayer;
in vec4 streakColour;

uniform sampler2DArray rainCV0;
uniform sampler2DArray rainCV20;
uniform sampler2DArray rainCV40;
uniform sampler2DArray rainCV60;
uniform sampler2DArray rainCV80;

uniform vec3 ambientLightColor;
uniform float alphaDivide;

out vec4 fragColour;

void main()
{
    vec3 at = vec3(streakUV, streakLayer);
    vec4 streak = streakSet == 0 ? texture(rainCV0, at)
        : streakSet == 1          ? texture(rainCV20, at)
        : streakSet == 2          ? texture(rainCV40, at)
        : streakSet == 3          ? texture(rainCV60, at)
                                  : texture(rainCV80, at);
    float divide = alphaDivide > 0.0 ? alphaDivide : 1.0;
    fragColour = vec4(streak.rgb * streakColour.rgb * ambientLightColor, streak.a * streakColour.a / divide);
}

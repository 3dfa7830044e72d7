#version 120
// Fast approximate anti-aliasing over a picture that holds its colour in RGB and its luma in
// alpha, one texel being ViewportSizeInv:
// 1. Pixels whose luma differs little from their four neighbours (below an absolute floor,
//    or a fraction of the brightest) are written unchanged.
// 2. Otherwise the edge runs horizontally or vertically, whichever the 3 x 3 luma changes
//    more across; of the two neighbours across the edge, the one with the steeper step is
//    the edge's other side, and the edge lies half a texel that way.
// 3. Along the edge, both ends are searched for, step by step, until the luma seen there
//    leaves the average of the two sides by a quarter of the step.
// 4. A pixel near an end, on the side whose luma changes that way, is shifted across the
//    edge by up to half a texel (the nearer the end, the more); thin features also get a
//    sub-pixel shift from how far the pixel stands out of its 3 x 3 average. The colour is
//    read, filtered, at the shifted place.

uniform sampler2D SceneLumaMap;
uniform vec2 ViewportSizeInv;

varying vec2 uv;

const float c_edgeThreshold = 0.125;
const float c_edgeThresholdMin = 0.0312;
const float c_subPixelQuality = 0.75;
const int c_searchSteps = 12;

float Luma(vec2 at)
{
    return texture2D(SceneLumaMap, at).a;
}

void main()
{
    vec2 texel = ViewportSizeInv;
    vec4 centre = texture2D(SceneLumaMap, uv);
    float lumaM = centre.a;
    float lumaN = Luma(uv + vec2(0.0, texel.y));
    float lumaS = Luma(uv - vec2(0.0, texel.y));
    float lumaE = Luma(uv + vec2(texel.x, 0.0));
    float lumaW = Luma(uv - vec2(texel.x, 0.0));
    float lumaMax = max(lumaM, max(max(lumaN, lumaS), max(lumaE, lumaW)));
    float lumaMin = min(lumaM, min(min(lumaN, lumaS), min(lumaE, lumaW)));
    float range = lumaMax - lumaMin;
    if (range < max(c_edgeThresholdMin, lumaMax * c_edgeThreshold)) {
        gl_FragColor = vec4(centre.rgb, 1.0);
        return;
    }

    float lumaNE = Luma(uv + texel);
    float lumaSW = Luma(uv - texel);
    float lumaNW = Luma(uv + vec2(-texel.x, texel.y));
    float lumaSE = Luma(uv + vec2(texel.x, -texel.y));
    float lumaNS = lumaN + lumaS;
    float lumaWE = lumaW + lumaE;
    float acrossRows = abs(lumaNW + lumaSW - 2.0 * lumaW) + 2.0 * abs(lumaNS - 2.0 * lumaM) +
                       abs(lumaNE + lumaSE - 2.0 * lumaE);
    float acrossColumns = abs(lumaNW + lumaNE - 2.0 * lumaN) + 2.0 * abs(lumaWE - 2.0 * lumaM) +
                          abs(lumaSW + lumaSE - 2.0 * lumaS);
    bool horizontal = acrossRows >= acrossColumns;

    float stepLength = horizontal ? texel.y : texel.x;
    float luma1 = horizontal ? lumaS : lumaW;
    float luma2 = horizontal ? lumaN : lumaE;
    float gradient1 = luma1 - lumaM;
    float gradient2 = luma2 - lumaM;
    bool firstSteeper = abs(gradient1) >= abs(gradient2);
    float gradientScaled = 0.25 * max(abs(gradient1), abs(gradient2));
    float sideAverage;
    if (firstSteeper) {
        stepLength = -stepLength;
        sideAverage = 0.5 * (luma1 + lumaM);
    } else {
        sideAverage = 0.5 * (luma2 + lumaM);
    }

    vec2 onEdge = uv;
    if (horizontal)
        onEdge.y += 0.5 * stepLength;
    else
        onEdge.x += 0.5 * stepLength;
    vec2 along = horizontal ? vec2(texel.x, 0.0) : vec2(0.0, texel.y);
    vec2 end1 = onEdge - along;
    vec2 end2 = onEdge + along;
    float lumaEnd1 = Luma(end1) - sideAverage;
    float lumaEnd2 = Luma(end2) - sideAverage;
    bool reached1 = abs(lumaEnd1) >= gradientScaled;
    bool reached2 = abs(lumaEnd2) >= gradientScaled;
    for (int i = 1; i < c_searchSteps; ++i) {
        if (reached1 && reached2)
            break;
        if (!reached1) {
            end1 -= along;
            lumaEnd1 = Luma(end1) - sideAverage;
            reached1 = abs(lumaEnd1) >= gradientScaled;
        }
        if (!reached2) {
            end2 += along;
            lumaEnd2 = Luma(end2) - sideAverage;
            reached2 = abs(lumaEnd2) >= gradientScaled;
        }
    }

    float distance1 = horizontal ? uv.x - end1.x : uv.y - end1.y;
    float distance2 = horizontal ? end2.x - uv.x : end2.y - uv.y;
    bool nearer1 = distance1 < distance2;
    float edgeLength = distance1 + distance2;
    float pixelOffset = 0.5 - min(distance1, distance2) / edgeLength;
    bool centreDarker = lumaM < sideAverage;
    bool rightSide = ((nearer1 ? lumaEnd1 : lumaEnd2) < 0.0) != centreDarker;
    float offset = rightSide ? pixelOffset : 0.0;

    float average = (2.0 * (lumaNS + lumaWE) + lumaNE + lumaNW + lumaSE + lumaSW) / 12.0;
    float standOut = clamp(abs(average - lumaM) / range, 0.0, 1.0);
    float smoothed = (3.0 - 2.0 * standOut) * standOut * standOut;
    offset = max(offset, smoothed * smoothed * c_subPixelQuality);

    vec2 shifted = uv;
    if (horizontal)
        shifted.y += offset * stepLength;
    else
        shifted.x += offset * stepLength;
    gl_FragColor = vec4(texture2D(SceneLumaMap, shifted).rgb, 1.0);
}

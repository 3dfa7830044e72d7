#version 120
// The vertex stage of rich lines: thick polylines in screen pixels. Each segment is two
// triangles whose six vertices all carry both ends of the segment: this end as the position,
// the other end as the normal, and a side (+1 or -1) in x of texture set 0. A vertex is pushed
// sideways by half the thickness, perpendicular to the segment as it lies on screen. Seen
// from its two ends the segment points in opposite directions, so one side value lands on
// opposite sides at the two ends; the vertex table of the rich line relies on that.

attribute vec3 attrVertex;
attribute vec3 attrNormal;
attribute vec2 attrUV0;

uniform mat4 mvpMatrix;
uniform vec2 viewPort;
uniform float thickness;

void main()
{
    vec4 here = mvpMatrix * vec4(attrVertex, 1.0);
    vec4 there = mvpMatrix * vec4(attrNormal, 1.0);
    // An other end behind the eye is brought forward along the segment to just before the
    // eye, so that the direction on screen is that of the segment's visible part.
    const float nearest = 1e-5;
    if (there.w < nearest && here.w >= nearest)
        there = mix(here, there, (here.w - nearest) / (here.w - there.w));
    vec2 halfViewport = 0.5 * viewPort;
    vec2 along = (there.xy / there.w - here.xy / here.w) * halfViewport;
    float length2 = dot(along, along);
    vec2 side = length2 > 0.0 ? vec2(-along.y, along.x) * inversesqrt(length2) : vec2(0.0);
    vec2 pixels = side * (attrUV0.x * 0.5 * thickness);
    here.xy += pixels / halfViewport * here.w;
    gl_Position = here;
}

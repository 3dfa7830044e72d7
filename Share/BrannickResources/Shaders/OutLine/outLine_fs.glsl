#version 130
// The outline picture from the G-buffer (view space; empty pixels hold 1 everywhere, which
// no visible surface can have as its view depth, since the view looks down -z).
//
// A covered pixel is an edge when, against one of its four neighbours,
// - the neighbour is empty (the silhouette),
// - the two normals meet at more than the critical angle: their dot product is below
//   CriticalAngle, the cosine of that angle, or
// - the surface bends in depth: across the pixel, 1/z of a plane changes linearly with the
//   screen position, so the second difference of 1/z along x or y, relative to 1/z here,
//   is 0 on a plane; it counts as a step when it is above 1/Tolerance.
// Edges get OutLineColor, other covered pixels ModelFaceColor, empty pixels
// BackGroundColor; with their alpha, so a 0 alpha lets the scene show where this picture
// is blended over it.

uniform sampler2D PositionMap;
uniform sampler2D NormalMap;
uniform sampler2D DepthMap;

uniform vec4 OutLineColor;
uniform vec4 BackGroundColor;
uniform vec4 ModelFaceColor;
uniform float CriticalAngle;
uniform float Tolerance;

in vec2 uv;

ivec2 g_size;

ivec2 Clamped(ivec2 texel)
{
    return clamp(texel, ivec2(0), g_size - ivec2(1));
}

float Depth(ivec2 texel)
{
    return texelFetch(DepthMap, Clamped(texel), 0).r;
}

bool Empty(float depth)
{
    return depth >= 0.0;
}

// Whether the depth bends between the two neighbours on one axis through the centre.
bool Bends(float centre, float before, float after)
{
    if (Empty(before) || Empty(after))
        return false;
    float bend = abs(1.0 / before + 1.0 / after - 2.0 / centre) * abs(centre);
    return bend * Tolerance > 1.0;
}

void main()
{
    g_size = textureSize(DepthMap, 0);
    ivec2 texel = Clamped(ivec2(uv * vec2(g_size)));
    float depth = Depth(texel);
    if (Empty(depth) || texelFetch(PositionMap, texel, 0).z >= 0.0) {
        gl_FragColor = BackGroundColor;
        return;
    }
    vec3 normal = texelFetch(NormalMap, texel, 0).xyz;
    const ivec2 steps[4] = ivec2[4](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
    bool edge = false;
    for (int i = 0; i < 4 && !edge; ++i) {
        ivec2 other = Clamped(texel + steps[i]);
        if (other == texel)
            continue;
        float otherDepth = Depth(other);
        if (Empty(otherDepth))
            edge = true;
        else if (dot(normal, texelFetch(NormalMap, other, 0).xyz) < CriticalAngle)
            edge = true;
    }
    if (!edge)
        edge = Bends(depth, Depth(texel - ivec2(1, 0)), Depth(texel + ivec2(1, 0))) ||
               Bends(depth, Depth(texel - ivec2(0, 1)), Depth(texel + ivec2(0, 1)));
    gl_FragColor = edge ? OutLineColor : ModelFaceColor;
}

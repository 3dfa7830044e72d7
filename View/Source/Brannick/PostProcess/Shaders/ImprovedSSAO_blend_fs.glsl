#version 330
// A total tile size without area means no tiling (never a division by 0).
in vec2 TexCoord;
out vec4 fragColor;
uniform sampler2D SceneMap;
uniform sampler2D SSAOMap;
uniform vec2 SceneTileOffset;
uniform vec2 SceneTotalTileSize;
void main()
{
    vec2 aoCoord = TexCoord;
    if (SceneTotalTileSize.x > 0.0 && SceneTotalTileSize.y > 0.0)
        aoCoord = (TexCoord * vec2(textureSize(SceneMap, 0)) + SceneTileOffset) / SceneTotalTileSize;
    vec3 scene = texture(SceneMap, TexCoord).rgb;
    vec4 ao = texture(SSAOMap, aoCoord);
    if (ao.a == 0.0)
        fragColor = vec4(scene, 1.0);
    else
        fragColor = vec4(scene - 0.56 * (vec3(1.0) - ao.rgb), 1.0);
}

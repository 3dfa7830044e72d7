// Keeps the plane's pixels whose window depth meets the scene's within the summed tolerances.
// Where no surface was drawn there is nothing to cut: compared with depth 0, the plane's
// pixels at the near plane would draw a line across empty background.
uniform float uFactor;
uniform vec4 boundaryColor;
uniform sampler2D SceneInfoMap;
varying vec4 vScreenPos;
varying vec3 vNormal;
void main()
{
    vec3 p = vScreenPos.xyz / vScreenPos.w * 0.5 + 0.5;
    vec4 s = texture2D(SceneInfoMap, p.xy);
    float tolerance = s.y + fwidth(p.z) / 2.0;
    if (s.z == 1.0 || abs(s.x - p.z) > tolerance * uFactor)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = boundaryColor;
}

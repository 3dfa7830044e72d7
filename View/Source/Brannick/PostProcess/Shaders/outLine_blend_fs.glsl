// Where the outline picture's alpha is exactly 0 the scene shows, elsewhere the outline.
uniform sampler2D OutLineMap;
uniform sampler2D SceneMap;
varying vec2 uv;
void main()
{
    vec4 scene = texture2D(SceneMap, uv);
    vec4 outLine = texture2D(OutLineMap, uv);
    gl_FragColor = outLine.a == 0.0 ? vec4(scene.rgb, 1.0) : vec4(outLine.rgb, 1.0);
}

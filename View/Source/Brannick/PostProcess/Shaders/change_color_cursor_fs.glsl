// The blend rule of CAutoChangeColorTechnique::BlendedColor, in GLSL 1.10.
uniform sampler2D SceneMap;
uniform sampler2D CursorMap;
varying vec2 uv;
void main()
{
    vec3 s = texture2D(SceneMap, uv).rgb;
    vec4 c = texture2D(CursorMap, uv);
    if (c.a == 0.0) {
        gl_FragColor = vec4(s, 1.0);
    } else if (all(lessThan(abs(s - c.rgb), vec3(0.22)))) {
        if (all(lessThan(abs(vec3(0.5) - c.rgb), vec3(0.04))))
            gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
        else
            gl_FragColor = vec4(vec3(1.0) - s, 1.0);
    } else {
        gl_FragColor = vec4(c.rgb, 1.0);
    }
}

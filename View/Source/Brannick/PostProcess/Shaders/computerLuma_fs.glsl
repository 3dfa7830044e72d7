uniform sampler2D SceneMapTexture;
varying vec2 uv;
void main()
{
    vec3 colour = texture2D(SceneMapTexture, uv).rgb;
    gl_FragColor = vec4(colour, dot(colour, vec3(0.299, 0.587, 0.114)));
}

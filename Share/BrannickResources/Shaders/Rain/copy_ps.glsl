#version 120
// A copy pass: the texel of texture unit 0 under the fragment, unchanged (the source is
// sampled nearest, and the quad's texture coordinates meet the texel centres).

uniform sampler2D source;

void main()
{
    gl_FragColor = texture2D(source, gl_TexCoord[0].st);
}

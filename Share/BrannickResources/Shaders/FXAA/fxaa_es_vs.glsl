// The embedded-profile variant (GLSL ES 1.00) of fxaa_vs.glsl: the quad's corners come in
// clip space through the named attributes.
attribute vec3 attrVertex;
attribute vec2 attrUV0;

varying vec2 uv;

void main()
{
    gl_Position = vec4(attrVertex, 1.0);
    uv = attrUV0;
}

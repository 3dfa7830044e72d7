// The device's texture units and the program in use.

#include "GLGraphicsDevice.h"

#include "GLShaderProgram.h"
#include "GLTexture.h"
#include "GLTranslate.h"

#include <GL/glext.h>

namespace kbe {
namespace {

// The targets the fixed-function pipeline switches on per unit.
bool HasFixedFunctionSwitch(GLenum target)
{
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP;
}

} // namespace

void CGLGraphicsDevice::SetTextureImpl(std::size_t unit, CTexture* texture)
{
    Bind();
    CTextureUnit& slot = m_units[unit];
    // The cast gives null for no texture and for one of another class; both leave target at 0,
    // which empties the unit.
    auto* own = dynamic_cast<CGLTexture*>(texture);
    const GLenum target = own ? own->BindingTarget() : 0;
    const bool fixed = unit < std::size_t(m_fixedUnits);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    // Each target of a unit has its own binding and switch, and an enabled cube map takes
    // precedence over a 3D texture, which in turn beats a 2D one. If a cube map stayed enabled,
    // fixed-function drawing would ignore a 2D texture set after it.
    if (slot.target != 0 && slot.target != target) {
        glBindTexture(slot.target, 0);
        if (fixed && HasFixedFunctionSwitch(slot.target))
            glDisable(slot.target);
    }
    if (target != 0) {
        glBindTexture(target, own->Name());
        if (fixed && HasFixedFunctionSwitch(target))
            glEnable(target);
    }
    slot.target = target;
    // m_texturedUnits is one past the highest unit in use. With units 0 and 3 in use it is 4;
    // emptying 3 walks back over 2 and 1 to give 1, while emptying 0 leaves it at 4. The loop
    // reads the slot's target, so that has to be stored first.
    if (target != 0)
        m_texturedUnits = std::max(m_texturedUnits, unit + 1);
    else
        while (m_texturedUnits > 0 && m_units[m_texturedUnits - 1].target == 0)
            --m_texturedUnits;
}

void CGLGraphicsDevice::SetTextureEnvironmentImpl(std::size_t unit, CTextureState::EnEnvironmentMode mode,
                                                  const CColor& colour)
{
    const std::optional<GLenum> gl = ToGL(mode);
    if (!gl)
        return LogUnknownCode(L"texture environment", mode);
    if (unit >= std::size_t(m_fixedUnits))
        return;
    Bind();
    float rgba[4];
    colour.MakeFloatArray(rgba);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(*gl));
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, rgba);
}

void CGLGraphicsDevice::SetTextureWrappingImpl(std::size_t unit, CTextureState::EnWrapMode first,
                                               CTextureState::EnWrapMode second, CTextureState::EnWrapMode third)
{
    // The first mode goes to R, not to S: the order of the parameters is R, S, T.
    const struct
    {
        GLenum direction;
        CTextureState::EnWrapMode mode;
    } wraps[] = {{GL_TEXTURE_WRAP_R, first}, {GL_TEXTURE_WRAP_S, second}, {GL_TEXTURE_WRAP_T, third}};
    // All three are checked before one is set, so an unknown mode changes none of them.
    for (const auto& wrap : wraps)
        if (!ToGL(wrap.mode))
            return LogUnknownCode(L"wrap mode", wrap.mode);
    Bind();
    for (const auto& wrap : wraps)
        glSamplerParameteri(m_units[unit].sampler, wrap.direction, GLint(*ToGL(wrap.mode)));
}

void CGLGraphicsDevice::SetTextureFilteringImpl(std::size_t unit, CTextureState::EnFilterMode minification,
                                                CTextureState::EnFilterMode magnification,
                                                CTextureState::EnFilterMode anisotropy)
{
    const std::optional<GLenum> min = ToGLMinification(minification), mag = ToGLMagnification(magnification);
    if (!min)
        return LogUnknownCode(L"minification filter", minification);
    if (!mag)
        return LogUnknownCode(L"magnification filter", magnification);
    Bind();
    // Filters go to the unit's sampler object, whose settings override those of a texture bound
    // there, so they outlast a change of texture.
    const GLuint sampler = m_units[unit].sampler;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(*min));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(*mag));
    // The parameter belongs to an extension; a limit of 1 leaves nothing to choose, so it is not
    // touched.
    if (m_largestAnisotropy > 1.0f)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            ToGLAnisotropy(anisotropy, minification, m_largestAnisotropy));
}

void CGLGraphicsDevice::SetTextureBorderColourImpl(std::size_t unit, const CColor& colour)
{
    Bind();
    float rgba[4];
    colour.MakeFloatArray(rgba);
    glSamplerParameterfv(m_units[unit].sampler, GL_TEXTURE_BORDER_COLOR, rgba);
}

void CGLGraphicsDevice::SetTextureMatrixImpl(std::size_t unit, const CMatrix4<float>* matrix)
{
    if (unit >= std::size_t(m_fixedCoordUnits))
        return;
    Bind();
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glMatrixMode(GL_TEXTURE);
    if (matrix)
        glLoadMatrixf(matrix->m);
    else
        glLoadIdentity();
    // The matrix mode belongs to the whole context: left at GL_TEXTURE, a later load that does not
    // set the mode would overwrite a texture matrix.
    glMatrixMode(GL_MODELVIEW);
}

void CGLGraphicsDevice::SetTextureCoordSetIndexImpl(std::size_t unit, unsigned int coordSet)
{
    m_coordSets[unit] = std::uint16_t(coordSet);
}

void CGLGraphicsDevice::SetShaderProgramImpl(CShaderProgram* program)
{
    Bind();
    m_program = dynamic_cast<CGLShaderProgram*>(program);
    UseProgram();
}

void CGLGraphicsDevice::UseProgram()
{
    // Without a program of this backend both are 0, which selects the fixed-function pipeline. The
    // revision is compared too: going from program 5 at revision 2 to revision 3 keeps the name,
    // yet must take the detour below.
    const GLuint name = m_program ? m_program->UsableName() : 0;
    const std::uint64_t revision = m_program ? m_program->Revision() : 0;
    if (name == m_usedProgram && revision == m_usedRevision)
        return;
    // Binding the program the context uses already would change nothing, and Mesa looks at
    // a program's values again only when a draw finds another program than the last one: an
    // empty draw without it comes between.
    if (name == m_usedProgram && name != 0) {
        glUseProgram(0);
        glDrawArrays(GL_POINTS, 0, 0);
    }
    glUseProgram(name);
    m_usedProgram = name;
    m_usedRevision = revision;
}

} // namespace kbe

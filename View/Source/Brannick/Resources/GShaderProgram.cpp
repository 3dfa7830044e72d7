/*
 * Holds a vertex and a fragment stage and keeps their preprocessor defines and auto-linked
 * uniforms in step with the program's own switches. Stages can be shared between programs:
 * SetStage counts the programs on each stage, and OwnStage clones a shared one before it is
 * edited. The setters compare first and edit second, so a stage that already fits stays shared. A
 * small table of programs by type and the helpers that put shader text together from parts follow
 * at the end.
 */
#include <Brannick/GShaderProgram.h>

#include "Resources/GShaderFile.h"

#include <Brannick/GShaderUniform.h>

#include <Orvell/GStdStringTrans.h>

#include <algorithm>

namespace kbe {

namespace {

// Wide because the define is edited under a wide name; HasDefine looks it up under the narrow
// form, so HasLogDepthState repeats the literal.
const std::wstring c_logDepthDefine = L"LOG_DEPTH";
const std::string c_nearUniform = "Near";
const std::string c_farUniform = "Far";

// The value is compared exactly, and a missing name counts as different, so the caller then adds
// the define.
bool HasDefine(const CShader& stage, const std::string& name, float value)
{
    const auto it = stage.GetPreprocessDefines().find(name);
    return it != stage.GetPreprocessDefines().end() && it->second == value;
}

bool HasUniform(const CShader& stage, const std::string& name)
{
    return stage.GetUniforms().count(name) != 0;
}

bool HasAutoLinkUniform(const CShader& stage, const std::string& name, CShaderUniform::EnAutoLinkSourceType source)
{
    const auto it = stage.GetUniforms().find(name);
    return it != stage.GetUniforms().end() && it->second->GetAutoLinkSourceType() == source &&
        it->second->GetAutoLinkSourceIndex() == 0;
}

// Whether the stage already is as the switch wants it, so that nothing needs editing.
bool HasLogDepthState(const CShader& stage, bool on, bool withNear)
{
    if (on)
        return HasDefine(stage, "LOG_DEPTH", 1.0f) &&
            (!withNear || HasAutoLinkUniform(stage, c_nearUniform, CShaderUniform::ALST_CAMERA_NEAR_CULLING)) &&
            HasAutoLinkUniform(stage, c_farUniform, CShaderUniform::ALST_CAMERA_FAR_CULLING);
    return stage.GetPreprocessDefines().count("LOG_DEPTH") == 0 && (!withNear || !HasUniform(stage, c_nearUniform)) &&
        !HasUniform(stage, c_farUniform);
}

} // namespace

CShaderProgram::CShaderProgram(const std::wstring& name) : CResource(name)
{ }

// The copy shares the other program's stages rather than cloning them. Going through SetStage
// raises their program counts, which is what makes a later edit in either program clone first.
CShaderProgram::CShaderProgram(const CShaderProgram& other)
    : CResource(other), m_error(other.m_error), m_linked(other.m_linked),
      m_glslAutoAttributeLocation(other.m_glslAutoAttributeLocation),
      m_angleAutoAttributeLocation(other.m_angleAutoAttributeLocation), m_logDepth(other.m_logDepth),
      m_language(other.m_language)
{
    SetStage(m_vertexShader, other.m_vertexShader.get());
    SetStage(m_fragmentShader, other.m_fragmentShader.get());
}

CShaderProgram& CShaderProgram::operator=(const CShaderProgram& other)
{
    CResource::operator=(other);
    SetStage(m_vertexShader, other.m_vertexShader.get());
    SetStage(m_fragmentShader, other.m_fragmentShader.get());
    m_error = other.m_error;
    m_linked = other.m_linked;
    m_glslAutoAttributeLocation = other.m_glslAutoAttributeLocation;
    m_angleAutoAttributeLocation = other.m_angleAutoAttributeLocation;
    m_logDepth = other.m_logDepth;
    m_language = other.m_language;
    return *this;
}

// Dropping the references alone would leave the program counts too high, and the remaining
// programs would then clone stages that they no longer share.
CShaderProgram::~CShaderProgram()
{
    SetStage(m_vertexShader, nullptr);
    SetStage(m_fragmentShader, nullptr);
}

// All changes to a stage slot must come through here, or m_programCount stops matching the number
// of programs that hold the stage.
void CShaderProgram::SetStage(CRefPtr<CShader>& slot, CShader* stage)
{
    if (slot == stage)
        return;
    if (stage)
        ++stage->m_programCount;
    // The old stage is counted down while the slot still refers to it; the assignment below may
    // release its last reference.
    if (slot)
        --slot->m_programCount;
    slot = stage;
}

// The slot must not be empty. With a count of 2 the program moves to a clone and the original
// drops to 1; with a count of 1 the stage is edited in place.
CShader& CShaderProgram::OwnStage(CRefPtr<CShader>& slot)
{
    // The temporary reference keeps the clone alive until SetStage has stored it in the slot.
    if (slot->m_programCount > 1)
        SetStage(slot, CRefPtr<CShader>(slot->Clone()).get());
    return *slot;
}

void CShaderProgram::Unload()
{
    if (m_vertexShader)
        m_vertexShader->Unload();
    if (m_fragmentShader)
        m_fragmentShader->Unload();
    CResource::Unload();
}

void CShaderProgram::Touch()
{
    if (m_vertexShader)
        m_vertexShader->Touch();
    if (m_fragmentShader)
        m_fragmentShader->Touch();
    CResource::Touch();
}

void CShaderProgram::SetVertexShader(CShader* shader)
{
    if (m_vertexShader == shader)
        return;
    // A new stage may carry the log depth setting of another program, so it is brought in line at
    // once. If that needs an edit and the stage is shared, the program ends up with a clone
    // instead of the stage passed in.
    SetStage(m_vertexShader, shader);
    UpdateVertexShader();
}

void CShaderProgram::SetFragmentShader(CShader* shader)
{
    if (m_fragmentShader == shader)
        return;
    SetStage(m_fragmentShader, shader);
    UpdateFragmentShader();
}

void CShaderProgram::UpdateLogDepth(CRefPtr<CShader>& slot, bool withNear)
{
    // This test comes before OwnStage so that a stage already in the wanted state is not cloned
    // for nothing.
    if (!slot || HasLogDepthState(*slot, m_logDepth, withNear))
        return;
    CShader& stage = OwnStage(slot);
    if (m_logDepth) {
        stage.AddPreprocessDefine(c_logDepthDefine, 1.0f);
        if (withNear)
            stage.AddAutoLinkUniform(c_nearUniform, CShaderUniform::ALST_CAMERA_NEAR_CULLING, 0);
        stage.AddAutoLinkUniform(c_farUniform, CShaderUniform::ALST_CAMERA_FAR_CULLING, 0);
    } else {
        stage.RemovePreprocessCode(c_logDepthDefine);
        if (withNear)
            stage.RemoveAutoLinkUniform(c_nearUniform);
        stage.RemoveAutoLinkUniform(c_farUniform);
    }
}

void CShaderProgram::UpdateVertexShader()
{
    UpdateLogDepth(m_vertexShader, true);
}

void CShaderProgram::UpdateFragmentShader()
{
    UpdateLogDepth(m_fragmentShader, false);
}

void CShaderProgram::SetLogDepthEnabled(bool on)
{
    if (on == m_logDepth)
        return;
    m_logDepth = on;
    // The stages are edited before the unload so that a shared stage, which is replaced by
    // a copy of this program's own, is not unloaded for its other programs.
    UpdateVertexShader();
    UpdateFragmentShader();
    Unload();
}

void CShaderProgram::SetDefine(CRefPtr<CShader>& slot, const std::wstring& name, float value)
{
    // An equal define leaves the stage shared; an empty slot is skipped.
    if (slot && !HasDefine(*slot, GStdStringTrans::WstringToString(name), value))
        OwnStage(slot).AddPreprocessDefine(name, value);
}

void CShaderProgram::SetClipVolumeParameters(unsigned int clipPlaneCount, unsigned int clipVolumeCount)
{
    // At least 6 planes are declared: a count of 4 gives 6, a count of 8 stays 8.
    const float planes = float(std::max(clipPlaneCount, 6u));
    SetDefine(m_vertexShader, L"iClipPlaneCount", planes);
    SetDefine(m_fragmentShader, L"iClipPlaneCount", planes);
    SetDefine(m_fragmentShader, L"iClipPlaneVolumeCount", float(clipVolumeCount));
    Unload();
}

bool CShaderProgram::IsCompleted() const
{
    // A missing fragment stage does not hold completion back. Before loading, a completed vertex
    // stage is required; once loaded, a missing vertex stage is accepted, but the program must
    // have linked.
    const bool fragmentComplete = !m_fragmentShader || m_fragmentShader->IsCompleted();
    if (GetState() != STATE_LOADED)
        return m_vertexShader && m_vertexShader->IsCompleted() && fragmentComplete;
    return (!m_vertexShader || m_vertexShader->IsCompleted()) && fragmentComplete && m_linked;
}

bool CShaderProgram::IsContainAutoLinkUniform() const
{
    return (m_vertexShader && m_vertexShader->IsContainAutoLinkUniform()) ||
        (m_fragmentShader && m_fragmentShader->IsContainAutoLinkUniform());
}

bool CShaderProgram::IsSupported() const
{
    // Stricter than IsCompleted: a program lacking either stage is not supported.
    return m_vertexShader && m_fragmentShader && m_vertexShader->IsSupported() && m_fragmentShader->IsSupported();
}

void CShaderProgram::ApplyUniformData(CShaderUniform* uniform, CShader::EnShaderType stage)
{
    CShader* shader = stage == CShader::ST_VERTEX ? m_vertexShader.get()
        : stage == CShader::ST_FRAGMENT           ? m_fragmentShader.get()
                                                  : nullptr;
    if (shader)
        shader->ApplyUniformData(uniform, this);
}

CShaderProgramBuffer::CShaderProgramBuffer()
    : m_names{L"", L"ThicknessLine", L"ThicknessLineDot", L"ThicknessLineArc", L"TextShape", L"ThicknessLineSmooth"}
{ }

void CShaderProgramBuffer::AddToBuffer(EnShaderType type, CShaderProgram* program)
{
    // The SPT_NONE slot cannot be filled, although it can be read. Types outside the table are
    // ignored here and give null or an empty name in the getters.
    if (type > SPT_NONE && std::size_t(type) < c_kinds)
        m_programs[std::size_t(type)] = program;
}

CShaderProgram* CShaderProgramBuffer::GetShaderProgram(EnShaderType type) const
{
    return type >= SPT_NONE && std::size_t(type) < c_kinds ? m_programs[std::size_t(type)] : nullptr;
}

std::wstring CShaderProgramBuffer::GetShaderProgramName(EnShaderType type) const
{
    return type >= SPT_NONE && std::size_t(type) < c_kinds ? m_names[std::size_t(type)] : std::wstring();
}

std::string CShaderProgramPartAssemblyHelper::AssemblyShaderProgramString(const std::string& first,
                                                                          const std::string& second,
                                                                          const std::string& body)
{
    // The closing brace follows the body directly, so a body that ends in a line comment needs its
    // own newline.
    return first + second + "void main() {\n" + body + "}\n";
}

std::string CShaderProgramPartAssemblyHelper::LoadShaderPartStringFromFile(const std::wstring& path)
{
    std::optional<std::string> content = ReadShaderFile(path);
    if (!content)
        return {};
    // Text is cut at the first zero byte and then gets no newline: "ab", zero, "cd" gives "ab".
    // Without a zero byte, "ab" gives "ab" and a newline, so the next part starts on a fresh line.
    // An unreadable file gives an empty string, an empty file a single newline.
    const std::size_t nul = content->find('\0');
    if (nul != std::string::npos)
        return content->substr(0, nul);
    return *content + '\n';
}

} // namespace kbe

/*
 * Runs a fragment shader over a full quad to compute blocks of data, with textures as input and
 * output. Init has to come first: it makes the output target, the shader program and the effect
 * whose state set the later calls fill. Input blocks are uploaded into textures and bound to that
 * state set; results are read from the render target or, with multiple targets, from the textures
 * added one by one. Targets, program and effect are registered under names built from the pass
 * name, which the destructor uses to take them down again.
 */
#include <Brannick/GComputerPass.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include "Core/GTextureUnits.h"

#include <Orvell/CErrorException.h>

#include <stdexcept>

namespace kbe {

namespace {

// The output and program suffixes are used both to create and to destroy, so the names must be
// built the same way in Init and in the destructor.
const wchar_t* const c_outputTargetSuffix = L"_computer_out_rendertarget";
const wchar_t* const c_inputTargetSuffix = L"_computer_in_rendertarget";
const wchar_t* const c_vertexShaderSuffix = L"_computer_vs";
const wchar_t* const c_fragmentShaderSuffix = L"_computer_ps";
const wchar_t* const c_programSuffix = L"_computer_program";
const wchar_t* const c_effectSuffix = L"_computer_effect";
const wchar_t* const c_quadVertexShader = L"Shaders/Standard_quad_vs.glsl";

/// Every target of a compute pass keeps colour and depth; none is multisampled.
constexpr FrameBufferType c_targetBuffers = FrameBufferType(FBT_COLOUR | FBT_DEPTH);

CRenderTargetDesc TargetDesc(std::uint32_t width, std::uint32_t height, EnPixelFormat format)
{
    return CRenderTargetDesc(width, height, format, DF_DEFAULT, false, 4, SF_DEFAULT);
}

/// The element at the index, null for an empty list; the index is checked as a debug
/// standard library would.
template <class T>
T* Element(const std::vector<CRefPtr<T>>& list, int index)
{
    if (list.empty())
        return nullptr;
    if (index < 0 || std::size_t(index) >= list.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return list[std::size_t(index)].get();
}

} // namespace

CComputerPass::CComputerPass(CRenderPassChain* chain, const std::wstring& name, EnRenderPassGroup group)
    : CRenderQuadPass(chain, name, group)
{ }

// Destroys the named targets through the chain while m_inputTargets still holds references, since
// the names are read from the inputs themselves. Without an owner only the pass's own references
// are dropped.
CComputerPass::~CComputerPass()
{
    if (CRenderPassChain* chain = Owner()) {
        chain->DestroyRenderTarget(GetPassName() + c_outputTargetSuffix);
        for (const CRefPtr<CTextureTarget>& input : m_inputTargets)
            chain->DestroyRenderTarget(input->GetName());
    }
    m_inputTargets.clear();
    m_outputTextures.clear();
    if (CShaderProgramManager* programs = CShaderProgramManager::GetInstance())
        programs->Unload(GetPassName() + c_programSuffix, true, SL_AUTO);
    // The effect outlives the pass in its manager: without the pass's technique it keeps
    // none of the pass's inputs alive, and a new pass of the name starts from a clean one.
    if (CEffect* effect = GetEffect())
        for (std::uint16_t i = 0; i < effect->GetNumTechniques(); ++i)
            if (effect->GetTechnique(i) == m_technique) {
                // Removal shifts the later techniques, so the loop must not go on with the old
                // index. An effect left without techniques is removed from its manager as well.
                effect->RemoveTechnique(i);
                if (effect->GetNumTechniques() == 0)
                    CEffectManager::GetInstance()->Remove(effect);
                break;
            }
}

// The first factor is widened before multiplying, so large sizes do not overflow 32 bits. A block
// of 4 x 4 elements of 16 bytes takes 256 bytes.
std::size_t CComputerPass::BlockBytes() const
{
    return std::size_t(m_width) * m_height * CPixelUtil::GetNumElemBytes(m_format);
}

// Used for the single output and for each input block, so they all share the pass's size and
// format. Automatic resizing is turned off because the size is that of the data, not of a window.
CTextureTarget* CComputerPass::CreateTarget(const std::wstring& name)
{
    CTextureTarget* target = Owner()->CreateRenderTexture(name, TargetDesc(m_width, m_height, m_format), TEX_TYPE_2D,
                                                          c_targetBuffers, false);
    if (!target || !target->GetTexture())
        KBE_THROW(L"Compute pass " + GetPassName() + L" cannot make its render target " + name + L".");
    target->SetAutoResize(false, 1.0f, 1.0f);
    return target;
}

// The data must hold at least BlockBytes() bytes, as no length is passed on. AddComputeDate checks
// this for its callers, and Init sizes its zeros by it.
void CComputerPass::Upload(CTextureTarget* target, const void* data)
{
    CRefPtr<CImage> image = new CImage;
    image->SetPixelType(m_dataType);
    image->SetData(data, m_width, m_height, 1, m_format, 0);
    CTexture* texture = target->GetTexture();
    texture->InitByImage(image.get());
    // On the GPU now: an upload left for a later touch would overwrite what the pass drew
    // into the texture by then.
    texture->Touch();
}

void CComputerPass::Init(int width, int height, const std::wstring& fragmentShaderFile, bool multipleTargets,
                         EnPixelDataType dataType, EnPixelFormat format)
{
    // Works once: a pass that already has a target ignores further calls, even with another size
    // or shader.
    if (GetRenderTarget() || m_multipleTarget)
        return;
    if (width < 1 || height < 1)
        KBE_THROW(L"Compute pass " + GetPassName() + L" needs a size of at least 1 x 1, not " + std::to_wstring(width) +
                  L" x " + std::to_wstring(height) + L".");
    m_dataType = dataType;
    m_format = format;
    // Converted only after the check above, since a negative size would turn into a huge unsigned
    // one.
    m_width = std::uint32_t(width);
    m_height = std::uint32_t(height);

    const std::wstring& name = GetPassName();
    CRenderPassChain* chain = Owner();
    if (!multipleTargets) {
        CTextureTarget* output = CreateTarget(name + c_outputTargetSuffix);
        // The result starts as zeros of the format.
        const std::vector<std::uint8_t> zeros(BlockBytes(), 0);
        Upload(output, zeros.data());
        SetRenderTarget(output);
    } else {
        // Made without a colour format of its own: each output brings its format in
        // AddOutputTexture.
        m_multipleTarget = chain->CreateMultiRenderTarget(name + c_outputTargetSuffix,
                                                          TargetDesc(m_width, m_height, PF_UNKNOWN), false);
        if (!m_multipleTarget)
            KBE_THROW(L"Compute pass " + name + L" cannot make its render target " + name + c_outputTargetSuffix +
                      L".");
        m_multipleTarget->SetAutoResize(false, 1.0f, 1.0f);
        SetRenderTarget(m_multipleTarget);
    }

    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    CShader* vertex =
        programs ? programs->GetOrCreateShader(name + c_vertexShaderSuffix, CShader::ST_VERTEX, SL_AUTO) : nullptr;
    if (vertex)
        vertex->LoadShaderFromFile(CBrannickHelper::GetResourcesPath() + c_quadVertexShader);

    CEffect* effect = CEffectManager::GetInstance()->GetOrCreate(name + c_effectSuffix);
    CRefPtr<CStateSet> states = new CStateSet;
    CShaderProgram* program = programs ? programs->GetOrCreate(name + c_programSuffix, SL_AUTO) : nullptr;
    // A program already completed under this name is used as it is, and the fragment shader file
    // is then not loaded.
    if (program && !program->IsCompleted()) {
        CShader* fragment = programs->GetOrCreateShader(name + c_fragmentShaderSuffix, CShader::ST_FRAGMENT, SL_AUTO);
        if (fragment)
            fragment->LoadShaderFromFile(fragmentShaderFile);
        program->SetVertexShader(vertex);
        program->SetFragmentShader(fragment);
    }
    states->SetShaderProgram(program);
    // The effect is shared by name and may hold other techniques, so the pass remembers its own
    // for the destructor to find.
    m_technique = effect->CreateTechnique();
    m_technique->AddStateSet(states.get());
    SetEffect(effect);
}

// Gives null before Init. The public calls that need the state set or the fragment shader then do
// nothing.
CStateSet* CComputerPass::StateSet() const
{
    CEffect* effect = GetEffect();
    return effect && effect->GetNumTechniques() != 0 ? effect->GetTechnique(0)->GetStateSet() : nullptr;
}

CShader* CComputerPass::FragmentShader() const
{
    const CStateSet* states = StateSet();
    const CShaderProgram* program = states ? states->GetShaderProgram() : nullptr;
    return program ? program->GetFragmentShader() : nullptr;
}

void CComputerPass::CheckFreeTextureUnit(const CStateSet* states) const
{
    // Past the units the device drives, the shader would never see the input.
    if (states->GetTextureStates().size() >= GetUsableTextureUnits())
        KBE_THROW(L"Compute pass " + GetPassName() + L" has no texture unit left for another input: all " +
                  std::to_wstring(GetUsableTextureUnits()) + L" are taken.");
}

// Nearest filtering and clamped edges hand the shader the stored values, neither blended with
// neighbours nor wrapped round at the border.
void CComputerPass::AddInputTexture(CStateSet* states, CTexture* texture)
{
    CheckFreeTextureUnit(states);
    CTextureState* state = states->CreateTextureState(texture, 0);
    state->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
    state->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);
}

// Copies one block into a new input texture. Missing data, a pass without a state set and a full
// list of inputs are passed over silently, while a block that is too short throws.
void CComputerPass::AddComputeDate(const std::wstring& name, const unsigned char* data, std::size_t length)
{
    CStateSet* states = StateSet();
    if (!data || !states || m_inputTargets.size() >= c_maxInputTargets)
        return;
    if (length < BlockBytes())
        KBE_THROW(L"Compute pass " + GetPassName() + L": the data block " + name + L" holds " +
                  std::to_wstring(length) + L" bytes, fewer than the " + std::to_wstring(BlockBytes()) +
                  L" of one block.");
    // Checked before the target is made, so that a throw leaves no unused target behind in the
    // chain.
    CheckFreeTextureUnit(states);
    CTextureTarget* target = CreateTarget(name + c_inputTargetSuffix);
    Upload(target, data);
    AddInputTexture(states, target->GetTexture());
    m_inputTargets.emplace_back(target);
}

// Binds a texture made elsewhere. It takes a texture unit but is not listed in m_inputTargets, so
// it shifts no index of GetInputRenderTarget and does not count towards c_maxInputTargets.
void CComputerPass::AddComputeTexture(CTexture* texture)
{
    if (CStateSet* states = StateSet(); states && texture)
        AddInputTexture(states, texture);
}

// Has an effect only on a pass set up with multiple targets. The outputs are numbered in the order
// of these calls, and a buffer that could not be added uses up no number.
void CComputerPass::AddOutputTexture(EnPixelFormat format)
{
    if (!m_multipleTarget || !m_multipleTarget->AddOffsreenColorBuffer(format, true))
        return;
    m_multipleTarget->SetAutoResize(false, 1.0f, 1.0f);
    m_outputTextures.emplace_back(m_multipleTarget->GetColorBufferTexture(m_outputCount++));
}

void CComputerPass::AddPreprocessDefine(const std::wstring& name, float value)
{
    // The shader belongs to the program registered under the pass's name, so a define reaches that
    // program and not a private copy.
    if (CShader* fragment = FragmentShader())
        fragment->AddPreprocessDefine(name, value);
}

void CComputerPass::AddVersionDefine(const std::wstring& version)
{
    if (CShader* fragment = FragmentShader())
        fragment->AddVersionDefine(version);
}

void CComputerPass::AddAutolinkUniform(const std::string& name, CShaderUniform::EnAutoLinkSourceType source,
                                       unsigned index)
{
    if (CShader* fragment = FragmentShader())
        fragment->AddAutoLinkUniform(name, source, index);
}

void CComputerPass::AddUniform(CShader::EnShaderType stage, CShaderUniform* uniform)
{
    if (CStateSet* states = StateSet())
        states->AddUniform(stage, uniform);
}

// Counts only the blocks given to AddComputeDate, in call order. Without any it gives null for
// every index; otherwise an index out of range throws.
CTextureTarget* CComputerPass::GetInputRenderTarget(int index) const
{
    return Element(m_inputTargets, index);
}

CTexture* CComputerPass::getOutputTexture(int index) const
{
    return Element(m_outputTextures, index);
}

} // namespace kbe

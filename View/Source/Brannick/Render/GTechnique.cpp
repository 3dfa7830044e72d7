/*
 * Holds one state set with the rules that say on which GPUs it may be used, and judges both
 * against the capabilities of the current render system. Compile runs the checks, stores the
 * verdict in m_supported and returns the collected error text. Generate and Load pass the work on
 * to the set's textures and shader program. The scheme is kept as an index that the parent
 * effect's manager translates to and from a name.
 */
#include <Brannick/GTechnique.h>

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/GStdStringTrans.h>

namespace kbe {

namespace {

// The record every check reads. Without a render system there is nothing to judge a
// technique against, so it counts as unsupported.
const CRenderEngineCapabilities* Capabilities(std::wstringstream& errors)
{
    // Either the context or its capabilities may be absent, and both cases end in the same message
    // and a null result, which the callers turn into a failed check.
    const CResourceContext* context = CResourceContext::GetInstance();
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    if (!capabilities)
        errors << L"Technique error: no render system capabilities to check against." << L'\n';
    return capabilities;
}

// One list of GPU rules against the record: an exclude rule that matches fails at once; when
// include rules exist, one of them must match.
template <class Rule, class Matches, class Name>
bool CheckRules(const std::vector<Rule>& rules, Matches matches, Name name, const wchar_t* excluded,
                const wchar_t* unmatched, std::wstringstream& errors)
{
    // With include rules for A and B, hardware B passes and hardware C fails with both names
    // listed. With no include rules, whatever is not excluded passes, so an empty list accepts
    // everything.
    bool anyInclude = false;
    bool included = false;
    std::wstring includeList;
    for (const Rule& rule : rules) {
        const bool match = matches(rule);
        // Any kind other than include is treated as an exclusion.
        if (rule.kind != GPU_RULE_INCLUDE) {
            if (match) {
                errors << excluded << name(rule) << L'\n';
                return false;
            }
            continue;
        }
        anyInclude = true;
        includeList += name(rule) + L" ";
        // A match does not end the loop, because an exclude rule further down the list can still
        // refuse the same hardware.
        included = included || match;
    }
    if (anyInclude && !included) {
        errors << unmatched << includeList << L'\n';
        return false;
    }
    return true;
}

} // namespace

// The scheme methods go through the parent and its effect manager without a check, so both must
// exist before those are called.
CTechnique::CTechnique(CEffect* parent) : m_parent(parent)
{ }

CTechnique::~CTechnique() = default;

std::uint64_t CTechnique::GetManageredMemBytes() const
{
    // Counts the object alone, without the state set or the contents of the rule lists.
    return sizeof(CTechnique);
}

// False means only that there is no state set. Texture states without a texture are skipped, and
// what the individual calls achieve does not enter into the result.
bool CTechnique::Generate()
{
    if (!m_stateSet)
        return false;
    for (const CRefPtr<CTextureState>& state : m_stateSet->GetTextureStates())
        if (CTexture* texture = state->GetTexture())
            texture->Generate();
    if (CShaderProgram* program = m_stateSet->GetShaderProgram())
        program->Generate();
    return true;
}

// Takes the same path as Generate, but a missing state set is passed over without telling the
// caller.
void CTechnique::Load()
{
    if (!m_stateSet)
        return;
    for (const CRefPtr<CTextureState>& state : m_stateSet->GetTextureStates())
        if (CTexture* texture = state->GetTexture())
            texture->Load();
    if (CShaderProgram* program = m_stateSet->GetShaderProgram())
        program->Load();
}

// There is room for one set, so this replaces the one held before. Compile has to run again before
// m_supported speaks for the new set.
void CTechnique::AddStateSet(CStateSet* stateSet)
{
    m_stateSet = stateSet;
}

CStateSet* CTechnique::CreateStateSet()
{
    // The member keeps the new set alive; the caller gets a plain pointer that is good only while
    // someone still holds a reference to the set.
    m_stateSet = new CStateSet;
    return m_stateSet.get();
}

void CTechnique::RemoveStateSet()
{
    m_stateSet.reset();
}

void CTechnique::SetSchemeName(const std::wstring& name)
{
    // Only the index is stored, so GetSchemeName needs the same manager to turn it back into a
    // name.
    m_schemeIndex = m_parent->GetEffectManager()->GetSchemeIndex(name);
}

const std::wstring& CTechnique::GetSchemeName() const
{
    return m_parent->GetEffectManager()->GetSchemeName(m_schemeIndex);
}

bool CTechnique::IsTransparent() const
{
    // Without a state set the technique counts as opaque.
    return m_stateSet && m_stateSet->IsTransparent();
}

void CTechnique::Touch()
{
    if (m_stateSet)
        m_stateSet->Touch();
}

void CTechnique::AddGPUVendorRule(EnGPUVendor vendor, EnGpuRuleKind kind)
{
    // Rules are only collected here and have no effect until the next Compile.
    m_vendorRules.push_back({vendor, kind});
}

void CTechnique::AddGPUDeviceRule(const std::wstring& devicePattern, EnGpuRuleKind kind, bool caseSensitive)
{
    m_deviceRules.push_back({devicePattern, kind, caseSensitive});
}

std::wstring CTechnique::Compile()
{
    std::wstringstream errors;
    // The hardware check is skipped once the GPU rules have failed, so the text describes the
    // first obstacle only. An empty text does not prove support, because one refusal in
    // CheckHardwareSupport writes nothing; m_supported is what counts.
    m_supported = CheckGPURules(errors) && CheckHardwareSupport(errors);
    return errors.str();
}

bool CTechnique::CheckGPURules(std::wstringstream& errors)
{
    const CRenderEngineCapabilities* capabilities = Capabilities(errors);
    if (!capabilities)
        return false;

    const EnGPUVendor vendor = capabilities->GetVendor();
    // Vendor and device rules are two separate lists and both must pass. An included device does
    // not make up for an excluded vendor, as the device list is not even looked at then.
    const bool vendorPasses = CheckRules(
        m_vendorRules, [vendor](const GpuVendorRule& rule) { return rule.vendor == vendor; },
        [](const GpuVendorRule& rule) {
            return GStdStringTrans::StringToWString(CRenderEngineCapabilities::VendorToString(rule.vendor));
        },
        L"Excluded GPU vendor: ", L"Failed to match GPU vendor: ", errors);
    if (!vendorPasses)
        return false;

    const std::wstring device = GStdStringTrans::StringToWString(capabilities->GetDeviceName());
    return CheckRules(
        m_deviceRules, [&device](const GpuDeviceRule& rule) { return rule.devicePattern == device; },
        [](const GpuDeviceRule& rule) { return rule.devicePattern; }, L"Excluded GPU device: ",
        L"Failed to match GPU device: ", errors);
}

bool CTechnique::CheckHardwareSupport(std::wstringstream& errors)
{
    if (!m_stateSet) {
        errors << L"Technique error" << L": StateSet of this technique is empty !" << L'\n';
        return false;
    }
    const CRenderEngineCapabilities* capabilities = Capabilities(errors);
    if (!capabilities)
        return false;
    // This refusal has never had a text of its own.
    if (m_stateSet->GetSceneBlendingOperation() != SBO_ADD &&
        !capabilities->HasCapability(CAP_ADVANCED_BLEND_OPERATIONS))
        return false;

    const CStateSet::TextureStateList& states = m_stateSet->GetTextureStates();
    const CShaderProgram* program = m_stateSet->GetShaderProgram();
    if (!program) {
        // The unit count matters only without a shader program: on hardware with 8 units, 8
        // texture states pass and 9 are refused. With a program, its own IsSupported decides
        // instead.
        if (states.size() > capabilities->GetNumTextureUnits()) {
            errors << L"Technique error" << L": Too many texture units for the current hardware." << L'\n';
            return false;
        }
        return true;
    }
    if (!program->IsSupported()) {
        errors << L": Shader program " << program->GetName() << L" cannot be used - " << L'\n';
        return false;
    }
    for (std::size_t unit = 0; unit < states.size(); ++unit) {
        const CTexture* texture = states[unit]->GetTexture();
        // A state without a texture asks nothing of the hardware, but it still occupies its unit,
        // so the numbers in the messages stay true.
        if (!texture)
            continue;
        const wchar_t* refusal = nullptr;
        if (texture->GetTextureType() == TEX_TYPE_CUBE_MAP && !capabilities->HasCapability(CAP_CUBE_MAPPING))
            refusal = L": Cube maps not supported by current environment.";
        else if (texture->GetTextureType() == TEX_TYPE_3D && !capabilities->HasCapability(CAP_VOLUME_TEXTURES))
            refusal = L": Volume textures not supported by current environment.";
        if (refusal) {
            // Units are counted from 0, and the first one refused ends the check.
            errors << L"Technique " << L" Tex " << std::to_wstring(unit) << refusal << L'\n';
            return false;
        }
    }
    return true;
}

} // namespace kbe

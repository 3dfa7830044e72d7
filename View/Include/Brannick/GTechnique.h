#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kbe {

class CEffect;

/// How a GPU rule applies: an include rule limits a technique to the GPUs its rules name;
/// any value other than GPU_RULE_INCLUDE excludes.
enum EnGpuRuleKind : std::int32_t
{
    GPU_RULE_INCLUDE = 0,
    GPU_RULE_EXCLUDE = 1
};

struct GpuVendorRule
{
    EnGPUVendor vendor;
    EnGpuRuleKind kind;
};

/// The pattern matches only a device name equal to it: whole string, case-sensitive, no
/// wildcards. The flag is kept with the rule and never changes that.
struct GpuDeviceRule
{
    std::wstring devicePattern;
    EnGpuRuleKind kind;
    bool caseSensitive;
};

/// One way of drawing within an effect: one state set carrying all render state, texture
/// states and the program, tagged with the material scheme it serves and the LOD level it is
/// meant for. Compiling decides whether the current GPU can draw it (vendor and device rules,
/// then the state set against the selected render system's capabilities) and writes the
/// reasons, in fixed wording, into a text that the effect logs.
///
/// Created, owned and deleted by its effect (CEffect::CreateTechnique); holds a reference to
/// its state set. Copies share the state set and the parent. Frame thread only.
class BRANNICK_API CTechnique
{
public:
    CTechnique(const CTechnique&) = default;
    CTechnique& operator=(const CTechnique&) = default;
    virtual ~CTechnique();

    /// The size of the technique object itself.
    virtual std::uint64_t GetManageredMemBytes() const;
    /// Generates the texture of every texture state that has one, in unit order, then the
    /// program, whatever they answer; false without a state set.
    virtual bool Generate();
    /// Loads the textures, then the program; nothing without a state set.
    virtual void Load();
    /// The textures and program stay loaded: others may draw with them.
    virtual void Unload() { }
    virtual bool Free() { return true; }

    /// Takes a reference to the new set before it releases the old one; null leaves none.
    void AddStateSet(CStateSet* stateSet);
    /// A new set with the default render state replaces the current one.
    CStateSet* CreateStateSet();
    void RemoveStateSet();
    CStateSet* GetStateSet() const { return m_stateSet.get(); }

    /// Numbered by the parent's effect manager, which registers names it has not seen.
    void SetSchemeName(const std::wstring& name);
    /// The name of this technique's scheme.
    const std::wstring& GetSchemeName() const;
    std::uint16_t GetSchemeIndex() const { return m_schemeIndex; }
    std::uint16_t GetLodLevel() const { return m_lodLevel; }
    void SetLodLevel(std::uint16_t level) { m_lodLevel = level; }
    /// The result of the last Compile; false before the first.
    bool IsSupported() const { return m_supported; }
    /// The state set's answer; false without one.
    bool IsTransparent() const;
    /// Loads the state set's textures and program when needed.
    void Touch();

    /// A vendor or device rule; rules apply in the order they were added. None of these
    /// setters makes the effect compile again: only changes to its technique list do.
    void AddGPUVendorRule(EnGPUVendor vendor, EnGpuRuleKind kind);
    void AddGPUDeviceRule(const std::wstring& devicePattern, EnGpuRuleKind kind, bool caseSensitive = true);

    /// Runs CheckGPURules and, when they pass, CheckHardwareSupport; stores the outcome and
    /// answers the reasons written (each message ends with a line end).
    std::wstring Compile();
    /// Vendor rules, then device rules, against the capabilities record; passes without rules.
    bool CheckGPURules(std::wstringstream& errors);
    /// The state set against the capabilities record: the blend operation, the texture-unit
    /// count (only without a program), the program, cube and volume textures (only with one).
    bool CheckHardwareSupport(std::wstringstream& errors);

protected:
    friend class CEffect;
    explicit CTechnique(CEffect* parent);

private:
    CEffect* m_parent; // not counted: the effect owns the technique
    std::uint16_t m_schemeIndex = 0;
    std::uint16_t m_lodLevel = 0;
    CRefPtr<CStateSet> m_stateSet;
    bool m_supported = false;
    std::vector<GpuVendorRule> m_vendorRules;
    std::vector<GpuDeviceRule> m_deviceRules;
};

} // namespace kbe

#pragma once

// Passes, a chain and a lighting scheme for pass-chain tests: a pass whose draws answer what
// the test scripts and are logged, a chain that makes such passes through its own pass
// creation, and a lighting scheme that logs what it is asked.

#include "Support/CallLog.h"

#include <Brannick/GLightingScheme.h>
#include <Brannick/GRenderPass.h>
#include <Brannick/GRenderPassChain.h>

#include <deque>
#include <functional>
#include <string>

namespace kbe::test {

/// Logs "Draw(name,newFrame)", "UpdateVerticesOffset(name,width,height)",
/// "SetLightingScheme(name)" and "~Pass(name)" in the log it is given. A draw runs the
/// pass's function when it has one and answers the next scripted answer (true once the
/// script is used up).
class CScriptedPass : public CRenderPass
{
public:
    CScriptedPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group, CCallLog& log);
    ~CScriptedPass() override;

    /// Answers for the coming draws, in order.
    void Script(std::initializer_list<bool> answers) { m_answers.insert(m_answers.end(), answers); }
    void OnDraw(std::function<void(bool newFrame)> onDraw) { m_onDraw = std::move(onDraw); }

    bool Draw(bool newFrame) override;
    void SetLightingScheme(CLightingScheme* scheme) override;
    void UpdateVerticesOffset(CGraphicsDevice* device, int width, int height) override;

private:
    std::string Name() const;

    CCallLog& m_log;
    std::deque<bool> m_answers;
    std::function<void(bool)> m_onDraw;
};

/// A chain that can also make scripted passes.
class CTestPassChain : public CRenderPassChain
{
public:
    using CRenderPassChain::CRenderPassChain;

    /// A scripted pass of the flag, logging into the log.
    CScriptedPass* Scripted(const std::wstring& name, CRenderPass::EnRenderPassGroup group, CCallLog& log,
                            CRenderPass::EnRenderPassFlag flag = CRenderPass::RPF_ORDINARY, bool output = false);
};

/// A frame budget that every check finds spent (1000 frames a second, one vertex): the
/// chain's renderers then stop after each 50 entries. The device's frame starts now.
void SpendTheBudgetAtEveryCheck(CRenderPassChain& chain, CGraphicsDevice& device);

/// Logs "Setup(scene)", "Apply(scene,camera)" with the addresses, and "~Scheme" into its log.
class CRecordingLightingScheme : public CLightingScheme
{
public:
    explicit CRecordingLightingScheme(CCallLog& log) : m_log(log) { }
    ~CRecordingLightingScheme() override { m_log.Add("~Scheme"); }

    void Setup(CScene* scene) override { m_log.Add(Call("Setup", static_cast<const void*>(scene))); }
    void Apply(CScene* scene, CCamera* camera) override
    {
        m_log.Add(Call("Apply", static_cast<const void*>(scene), static_cast<const void*>(camera)));
    }

private:
    CCallLog& m_log;
};

} // namespace kbe::test

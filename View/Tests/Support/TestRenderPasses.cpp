/*
 * Implements passes that write their calls to a shared log and answer draws from a queue, and the
 * chain helper that creates and configures them. The log is held by reference, so it must outlive
 * the passes, whose destructors still write to it.
 */
#include "Support/TestRenderPasses.h"

#include <Brannick/GGraphicsDevice.h>

#include <Orvell/GStdStringTrans.h>

namespace kbe::test {

CScriptedPass::CScriptedPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group, CCallLog& log)
    : CRenderPass(owner, name, group), m_log(log)
{ }

CScriptedPass::~CScriptedPass()
{
    m_log.Add(Call("~Pass", Name()));
}

bool CScriptedPass::Draw(bool newFrame)
{
    m_log.Add(Call("Draw", Name(), newFrame));
    // The function runs after the call is logged but before the queue is looked at, so it can
    // still script the answer to this very draw.
    if (m_onDraw)
        m_onDraw(newFrame);
    if (m_answers.empty())
        return true;
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void CScriptedPass::SetLightingScheme(CLightingScheme*)
{
    m_log.Add(Call("SetLightingScheme", Name()));
}

void CScriptedPass::UpdateVerticesOffset(CGraphicsDevice*, int width, int height)
{
    m_log.Add(Call("UpdateVerticesOffset", Name(), width, height));
}

std::string CScriptedPass::Name() const
{
    return GStdStringTrans::UnicodeToUtf8(GetPassName());
}

CScriptedPass* CTestPassChain::Scripted(const std::wstring& name, CRenderPass::EnRenderPassGroup group, CCallLog& log,
                                        CRenderPass::EnRenderPassFlag flag, bool output)
{
    // The pass is created through the chain's own AddRenderPass; its flag and output setting are
    // applied only afterwards, once it has been constructed.
    CScriptedPass* pass = AddRenderPass<CScriptedPass>(name, group, log);
    pass->SetFlag(flag);
    pass->SetAsOutputPass(output);
    return pass;
}

void SpendTheBudgetAtEveryCheck(CRenderPassChain& chain, CGraphicsDevice& device)
{
    // The limits are set before the frame begins, so they are already in place when it starts.
    chain.SetMinFramePerSecond(1000);
    chain.SetMinRenderVertexCount(1);
    device.StartStats();
    device.BeginCurrentFrame();
}

} // namespace kbe::test

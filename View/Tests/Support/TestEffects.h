#pragma once

// Effects for tests: an effect manager of the test's own, so that scheme numbering starts
// afresh, over the recording backend; a scheme-not-found handler that records its calls.

#include "Support/LogCapture.h"
#include "Support/TestStateSets.h"

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GTechnique.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kbe::test {

/// An effect manager apart from the process-wide one: only "default" is numbered.
class CTestEffectManager : public CEffectManager
{
public:
    CTestEffectManager() = default;
};

/// Records every request and answers what its function answers (null without one).
class CRecordingSchemeHandler : public CSchemeNotFoundHandler
{
public:
    struct Request
    {
        std::wstring scheme;
        CEffect* effect;
        std::uint16_t lodIndex;
        const CRenderable* renderable;
    };
    using Answer = std::function<CTechnique*(const Request&)>;

    explicit CRecordingSchemeHandler(Answer answer = {}) : m_answer(std::move(answer)) { }

    CTechnique* OnSchemeNotFound(const std::wstring& schemeName, CEffect* effect, std::uint16_t lodIndex,
                                 const CRenderable* renderable) override
    {
        requests.push_back({schemeName, effect, lodIndex, renderable});
        return m_answer ? m_answer(requests.back()) : nullptr;
    }

    std::vector<Request> requests;

private:
    Answer m_answer;
};

/// Effects of the process-wide manager, whose active scheme the passes set; each is removed
/// from the manager when the holder goes.
class CProcessEffects
{
public:
    CProcessEffects() = default;
    CProcessEffects(const CProcessEffects&) = delete;
    CProcessEffects& operator=(const CProcessEffects&) = delete;
    ~CProcessEffects()
    {
        for (const std::wstring& name : m_names)
            CEffectManager::GetInstance()->Remove(name);
    }

    CEffect* Get(const std::wstring& name)
    {
        m_names.push_back(name);
        return CEffectManager::GetInstance()->GetOrCreate(name);
    }

private:
    std::vector<std::wstring> m_names;
};

/// The recording backend with a shader profile it supports, a fresh effect manager, and the
/// engine log captured.
class EffectFixture : public StateFixture
{
protected:
    EffectFixture() { m_backend.Capabilities().AddShaderProfile(c_profile); }

    /// A complete program whose stages the capabilities record supports.
    CRefPtr<CTestShaderProgram> SupportedProgram(const std::wstring& name)
    {
        CRefPtr<CTestShaderProgram> program = Program(name);
        program->GetVertexShader()->SetProfile(c_profile);
        program->GetFragmentShader()->SetProfile(c_profile);
        return program;
    }
    /// A technique with a default state set, which the recording backend supports.
    static CTechnique* AddDrawable(CEffect* effect, const std::wstring& scheme, std::uint16_t lodLevel)
    {
        CTechnique* technique = effect->CreateTechnique();
        technique->SetSchemeName(scheme);
        technique->SetLodLevel(lodLevel);
        technique->CreateStateSet();
        return technique;
    }

    static constexpr const char* c_profile = "test_profile";
    CTestEffectManager m_effects;
    CLogCapture m_engineLog;
};

} // namespace kbe::test

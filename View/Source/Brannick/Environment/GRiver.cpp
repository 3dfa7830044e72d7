/*
 * Builds the river's state set from the environment texture, the wave texture and the TiledRiver
 * program with its wave settings, then exchanges it for a shared one from the state set manager.
 */
#include <Brannick/GRiver.h>

#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GTextureState.h>

#include "Environment/GNamedProgramRegistrar.h"

namespace kbe {

CStateSet* CRiver::BuildEffect() const
{
    CRefPtr<CStateSet> states = new CStateSet;
    // Made first, so the environment comes before the waves in the set's order of textures.
    states->CreateTextureState(m_environmentTexture.get(), 0);
    if (CTextureState* waves = states->CreateTextureState(m_waveTexture.get(), 0)) {
        waves->SetFilter(CTextureState::FP_ANISOTROPY, CTextureState::FM_ANISOTROPIC_1);
        waves->SetWrap(CTextureState::WP_FIRST, CTextureState::WM_REPEAT);
        waves->SetWrap(CTextureState::WP_SECOND, CTextureState::WM_REPEAT);
    }
    CShaderProgram* program = CNamedProgramRegistrar::GetOrCreate(L"TiledRiver");
    // When a stage file is missing, the set keeps its textures but gets neither the program nor
    // the uniforms that only this program reads.
    if (program && program->IsCompleted()) {
        states->SetShaderProgram(program);
        states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("waveLength", m_waveLength));
        states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("waveHeight", m_amplitude));
        states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("speed", m_flowSpeed));
    }
    // The pool keeps the shared set alive once this one goes.
    return CSingleton<CStateSetManager>::GetInstance().GetSharedStateSet(states.get()).get();
}

} // namespace kbe

#pragma once

// A fixture for render-state tests: the recording backend, a device made from it on first
// use (so that a test can change the capabilities first), recording textures and programs.

#include "Support/TestBackend.h"
#include "Support/TestShaders.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe::test {

class StateFixture : public ::testing::Test
{
protected:
    /// Made on first use; its InitCacheStates calls are cleared from the log.
    CGraphicsDevice& Device()
    {
        if (!m_device) {
            m_device.reset(CGraphicsDevice::CreateGraphicsDevice(nullptr));
            Log().Clear();
        }
        return *m_device;
    }
    CCallLog& Log() { return m_backend.Log(); }
    CCallLog& ShaderLog() { return *m_shaderLog; }

    CTexture* Texture(const std::wstring& name, EnTextureUsage usage = TU_MIPMAP)
    {
        return m_backend.Factory().TextureManager().GetOrCreate(name, TEX_TYPE_2D, PF_R8G8B8A8, usage);
    }
    /// A program with compiled vertex and fragment stages (a complete one).
    CRefPtr<CTestShaderProgram> Program(const std::wstring& name)
    {
        CRefPtr<CTestShader> vertex = new CTestShader(name + L"_vs", CShader::ST_VERTEX, m_shaderLog);
        CRefPtr<CTestShader> fragment = new CTestShader(name + L"_fs", CShader::ST_FRAGMENT, m_shaderLog);
        vertex->LoadShaderFromStr("void main() {}");
        fragment->LoadShaderFromStr("void main() {}");
        CRefPtr<CTestShaderProgram> program = new CTestShaderProgram(name, m_shaderLog);
        program->SetVertexShader(vertex.get());
        program->SetFragmentShader(fragment.get());
        return program;
    }

    /// The operation names of the calls, without their arguments.
    static std::vector<std::string> Names(const std::vector<std::string>& calls)
    {
        std::vector<std::string> names;
        for (const std::string& call : calls)
            names.push_back(call.substr(0, call.find('(')));
        return names;
    }

    CTestBackend m_backend;
    std::shared_ptr<CCallLog> m_shaderLog = std::make_shared<CCallLog>();
    std::unique_ptr<CGraphicsDevice> m_device;
};

} // namespace kbe::test

#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

#include <string>

namespace kbe {

class CShaderProgram;

/// The background BT_SKYBOX: six images around the camera.
/// So far it keeps its program and the joined name of its images; its subsystem loads and
/// draws them.
class BRANNICK_API CSkybox : public CSky
{
public:
    CSkybox() = default;

    /// The program of the cube-map path; no reference is taken (the program manager owns it).
    void SetShaderProgram(CShaderProgram* program) { m_shaderProgram = program; }
    /// Stores the six paths joined by "?" as the name. Nothing is loaded yet: false.
    bool LoadImages(const std::wstring* images);
    const std::wstring& GetName() const { return m_name; }

protected:
    std::wstring m_name;
    CShaderProgram* m_shaderProgram = nullptr;
};

} // namespace kbe

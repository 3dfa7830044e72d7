#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

#include <Orvell/CRefPtr.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CShaderProgram;
class CTexture;

/// The background BT_SKYBOX: six pictures around the camera, in the order y-, y+, x-, x+, z+,
/// z- of the z-up world, each seen upright from inside. On a device with cube maps and vertex
/// and fragment programs they become one cube map drawn on a cube by the program "Skybox"
/// (the shipped one unless a program is given); otherwise, or when no complete program is to
/// be had, six textured squares drawn without a program. Both paths put each picture on the
/// same face. Nothing is drawn before the first successful LoadImages.
///
/// The environment map (the cube map; the last face's texture on the six-face path) and the
/// image-based-lighting switch feed the uniform auto-linker when a render pool renderer gets
/// the sky box as its environment; image-based lighting is offered a cube map only. Frame
/// thread only.
class BRANNICK_API CSkybox : public CSky
{
public:
    enum EnSkyboxType : std::int32_t
    {
        /// Six textured squares.
        SBT_SIX_FACES = 0,
        /// One cube map.
        SBT_CUBE_MAP = 1
    };

    /// Six faces, no name, no texture, no program, image-based lighting on.
    CSkybox();

    /// Loads the six pictures and replaces what the sky box draws; false, with the reason
    /// logged (LL_FAILED_OPERATION), when a picture of the cube-map path cannot be read or the cube map
    /// refuses them: the sky box is then emptied (no name, no map, nothing drawn). A name that
    /// holds "?", which joins the names, is refused (LL_INVALID_ARGUMENT) and changes nothing. A face of the
    /// six-face path whose picture cannot be read is drawn untextured.
    bool LoadImages(const std::wstring* names);
    /// The program of the cube-map path for the next load; the sky box holds a reference.
    /// Null: "Skybox".
    void SetShaderProgram(CShaderProgram* program);

    /// The six names joined by "?".
    const std::wstring& GetName() const { return m_name; }
    /// The name split again.
    std::vector<std::wstring> GetImagePathArray() const { return SplitImageNames(m_name); }
    /// Changes nothing else.
    void SetType(EnSkyboxType type) { m_type = type; }
    EnSkyboxType GetType() const { return m_type; }
    void EnableImageBasedLighting(bool enable) { m_imageBasedLighting = enable; }
    bool IsImageBasedLightingEnabled() const { return m_imageBasedLighting; }
    CTexture* GetEnvironmentMap() const { return m_environmentMap.get(); }

protected:
    /// Releases the environment map, and the program's camera link when it is to this sky
    /// box's camera.
    ~CSkybox() override;

    /// The names, then for each further one "?" and the name.
    static std::wstring AssembleImageNames(const std::wstring* names);
    /// Cut at every "?"; a count other than 6 is logged (LL_FAILED_OPERATION) and answered all the same.
    static std::vector<std::wstring> SplitImageNames(const std::wstring& joined);
    /// The scene camera's orientation at the origin, near 0.1 and far 20.
    void SyncCamera(CCamera* camera) override;

private:
    bool LoadCubeMap(const std::wstring* names, CShaderProgram* program);
    void LoadSixFaces(const std::wstring* names);
    /// No name, no map, nothing drawn.
    void Clear();
    /// The given program, else "Skybox"; null unless it is complete.
    CShaderProgram* CubeProgram();
    /// Links the program's "mvpMatrix" to the sky camera, or from it when `link` is false.
    void LinkProgramCamera(bool link) const;

    EnSkyboxType m_type = SBT_SIX_FACES;
    std::wstring m_name;
    CRefPtr<CTexture> m_environmentMap;
    /// The program for the next load.
    CRefPtr<CShaderProgram> m_shaderProgram;
    /// The program the cube is drawn with.
    CRefPtr<CShaderProgram> m_cubeProgram;
    bool m_imageBasedLighting = true;
};

} // namespace kbe

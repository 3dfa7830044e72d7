#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CAnimationManager;
class CAnimator;
class CShaderUniform;
class CSunModel;
class CTexture;
class CViewport;

/// The mesh of a sky sphere's "skysphere.dat": a triangle list around the eye.
struct CSkySphereMeshData
{
    std::vector<CVec3<float>> positions;
    std::vector<CVec2<float>> coordinates;
    /// Each below the vertex count, three per triangle.
    std::vector<std::uint32_t> indices;
};

/// The background BT_SKY_SPHERE: a sphere mesh drawn around the eye with two sky pictures
/// ("Sky_Blue.png", "Sky_Clouds.png") by the held program "skyshpere", a ground below the
/// horizon of one colour or a texture, a sun set by direction or by two angles, and clouds
/// whose cover, colour and scrolling are uniforms of the program. Its sun can steer one named
/// light of the viewport's scene, as the sky atmosphere's does.
///
/// It draws nothing until its mesh is read: the host calls SetResourceDir (or the mesh and
/// texture setters, in either order) once; the sphere is ready when the mesh and both sky
/// pictures are in place. Texture units are fixed: 0 the blue sky, 1 the clouds, 2 the ground.
/// The clouds drift only once AttachAnimationManager has set up the animation "CloudAnim" in
/// the host's animation manager, and while the cloud speed is not zero.
///
/// The viewport is not owned; the viewport forgets the sphere when it lets it go. The sphere
/// holds the cloud animator; the manager may go first. Frame thread only.
class BRANNICK_API CSkySphere : public CSky
{
public:
    /// The third argument is not used: the cloud animation is attached with
    /// AttachAnimationManager.
    explicit CSkySphere(CViewport* viewport = nullptr, bool renderedSceneBySunLight = false,
                        CAnimationManager* = nullptr);
    CSkySphere(const CSkySphere&) = delete;
    CSkySphere& operator=(const CSkySphere&) = delete;

    /// Reads "skysphere.dat", "Sky_Blue.png" and "Sky_Clouds.png" from the folder; true at once
    /// when ready. False, nothing changed, for a missing file (logged at LL_REPORT), a mesh file
    /// ReadSphereMeshData refuses or a picture that cannot be decoded (both logged).
    bool SetResourceDir(const std::wstring& dir);
    /// Reads the mesh file into the sphere's one renderable (made at the first call); true at
    /// once when the mesh is in place. False, nothing changed, for a missing file (LL_REPORT)
    /// or one that ReadSphereMeshData refuses.
    bool SetSphereMeshDataFile(const std::wstring& path);
    /// Loads the two sky pictures of the folder; they reach the renderable as soon as it
    /// exists. True at once when they are in place; false, nothing changed, when one is
    /// missing (LL_REPORT) or cannot be decoded.
    bool SetSphereTextureDir(const std::wstring& dir);
    /// The ground texture for unit 2, used while the ground texture is enabled. False for a
    /// missing file (LL_REPORT) or one the texture manager cannot read (LL_FAILED_OPERATION).
    bool SetGroundTextureFullPath(const std::wstring& path);
    void SetGroundTextureEnable(bool enable);
    bool GetGroundTextureEnable() const { return !m_pureColorGround; }
    /// The ground's plain colour; the ground texture switch stays as it is.
    void SetGroundColor(const CVec3<float>& colour);
    const CVec3<float>& GetGroundColor() const { return m_groundColor; }
    /// Ignores values outside 0 to 10.
    void SetCloudCover(float cover);
    float GetCloudCover() const { return m_cloudCover; }
    /// Ignores speeds outside -200 to 200. With an animation manager attached, a speed below
    /// 0.001 in size stops the clouds (stored as 0) and any other starts them; without one the
    /// stored speed stays as it is.
    void SetCloudSpeed(float speed);
    float GetCloudSpeed() const { return m_cloudSpeed; }

    /// Ignores a zero direction and one within 0.001 per component of the stored one.
    void SetSunDirection(const CVec3<float>& direction);
    const CVec3<float>& GetSunDirection() const;
    /// Radians above the horizon, 0 to π/2; a change of 0.001 or less is ignored.
    void SetSunVerticalAngle(float angle);
    float GetSunVerticalAngle() const;
    /// Radians about +z, 0 to 2π; a change of 0.001 or less is ignored.
    void SetSunHorizontalAngle(float angle);
    float GetSunHorizontalAngle() const;
    /// Has no effect: the program's sun disc stays dark and the sun shows as the glow around
    /// it in the clouds.
    void SetSunBrightness(float) { }
    float GetSunBrightness() const { return m_sunBrightness; }
    /// Names the scene light the sun steers and saves its diffuse colour.
    void SetSunLightSourceByName(const std::wstring& name);
    /// On: the named light takes the sun's direction and colour from now on; off: it gets the
    /// saved diffuse colour back.
    void SetIsRenderedSceneBySunLight(bool on);
    /// The argument is not used.
    bool IsRenderedSceneBySunLight(bool = false) const;
    /// Cloud cover 1.2 and the clouds stopped.
    void ResetSetting();

    /// Sets up the moving clouds once: the animation "CloudAnim" (length 2) that advances
    /// them by 0.03 at each frame the manager applies it, its animator (looping, disabled
    /// until a cloud speed is set) on the clock timer "cloudAnimClockTimer" over the time
    /// source "KBE_DEFAULT_SIMULATION_TIME_SOURCE" (made and registered when missing). Spheres
    /// attached to one manager share them; the last one attached moves its clouds. Nothing
    /// without a manager, while a live manager is attached, or while the time source is not
    /// registered (a later call may try again).
    void AttachAnimationManager(CAnimationManager* manager);

    void DetachFromViewport() override;

    /// Reads a mesh file: little-endian int32 vertex count n and index count m, n positions of
    /// three floats, n texture coordinates of two floats, m 16-bit indices of a triangle list.
    /// False, logged (LL_FAILED_OPERATION) and the mesh left empty, for a file that cannot be read, counts
    /// that are not positive, an index count that is no multiple of 3, a file shorter than its
    /// counts promise, or an index at or beyond n. Bytes after the indices are not read.
    static bool ReadSphereMeshData(const std::wstring& path, CSkySphereMeshData& mesh);

protected:
    /// Destroys the cloud animator and animation in their manager when it is still there, and
    /// leaves the animation's frame callback without a sphere to move.
    ~CSkySphere() override;

    /// Puts the mesh into the one renderable, making it with its state set and program first.
    void GenerateRenderable(const CSkySphereMeshData& mesh);
    /// Loads both pictures as 24-bit textures; nothing changes unless both load.
    bool SetSphereTexture(const std::wstring& blueFile, const std::wstring& cloudsFile);
    /// The program "skyshpere" and the eleven uniforms from the current values.
    void SetShaderProgram(CStateSet* stateSet);
    /// The scene camera's orientation and lens at the origin, near 3.3 and far 1.8432e6.
    void SyncCamera(CCamera* camera) override;
    /// The direction from the two angles; the uniform and the coupled light follow.
    void CalculateSunDirection();
    CColor UpdateLightColorWithDirection() const;
    void OnLightSourceChanged();
    float GetCloudOffset() const { return m_cloudOffset; }
    void SetCloudOffset(float offset);

private:
    class CCloudAnimationCallback;

    static constexpr std::size_t c_uniformCount = 11;
    static constexpr std::size_t c_textureUnits = 3;

    /// Writes the value into uniform `index` once the program's uniforms exist.
    template <class T>
    void WriteUniform(std::size_t index, const T& value);
    /// Puts the held textures on their units of the renderable's state set.
    void ApplyTextures();

    CMatrix4<float> m_viewProjection;
    CMatrix4<float> m_viewProjectionInverse;
    float m_cloudCover = 1.2f;
    float m_cloudSpeed = 0.0f;
    float m_cloudOffset = 0.0f;
    CVec4<float> m_cloudColor{0.716849983f, 0.782221019f, 0.88499999f, 0.0f};
    CVec4<float> m_sunColor{1.0f, 0.947306514f, 0.768151164f, 0.0f};
    CVec3<float> m_groundColor{116.0f / 255.0f, 125.0f / 255.0f, 64.0f / 255.0f};
    float m_sunBrightness = 0.0f;
    std::unique_ptr<CSunModel> m_sun;
    bool m_pureColorGround = true;
    bool m_ready = false;
    bool m_meshRead = false;
    bool m_texturesLoaded = false;
    std::array<CRefPtr<CShaderUniform>, c_uniformCount> m_uniforms;
    /// The blue sky, the clouds and the ground, by unit.
    std::array<CRefPtr<CTexture>, c_textureUnits> m_textures;
    /// The cloud animator once attached; its manager link tells whether the manager is there.
    CRefPtr<CAnimator> m_cloudAnimator;
    CRefPtr<CCloudAnimationCallback> m_cloudCallback;
};

} // namespace kbe

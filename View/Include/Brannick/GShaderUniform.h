#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLight.h>

#include <Orvell/CReferenced.h>

#include <Quillon/CMatrix3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CCamera;
class CColor;
class CRenderable;
class CScene;

/// A named, typed value a shader reads. Reference counted.
class BRANNICK_API CShaderParameter : public CReferenced
{
public:
    /// The type of one element (matrix arrays: of the whole array), with its byte size.
    enum EnDataType : std::int32_t
    {
        DT_NONE = 0, ///< 0 bytes
        DT_BOOL = 1, ///< a 32-bit 0 or 1
        DT_SCALAR4 = 2, ///< 4 bytes; no constructor makes it
        DT_INT = 3, ///< 4
        DT_FLOAT = 4, ///< 4
        DT_DOUBLE = 5, ///< 8
        DT_INT_VEC2 = 6, ///< 8
        DT_FLOAT_VEC2 = 7, ///< 8
        DT_DOUBLE_VEC2 = 8, ///< 16
        DT_INT_VEC3 = 9, ///< 12
        DT_FLOAT_VEC3 = 10, ///< 12
        DT_DOUBLE_VEC3 = 11, ///< 24
        DT_INT_VEC4 = 12, ///< 16
        DT_FLOAT_VEC4 = 13, ///< 16; also a colour as four 0..1 floats
        DT_DOUBLE_VEC4 = 14, ///< 32
        DT_FLOAT_MAT3 = 15, ///< 36
        DT_DOUBLE_MAT3 = 16, ///< 72
        DT_FLOAT_MAT4 = 17, ///< 64
        DT_DOUBLE_MAT4 = 18, ///< 128
        DT_FLOAT_MAT3_ARRAY = 19, ///< 36 per element
        DT_DOUBLE_MAT3_ARRAY = 20, ///< 72 per element
        DT_FLOAT_MAT4_ARRAY = 21, ///< 64 per element
        DT_DOUBLE_MAT4_ARRAY = 22 ///< 128 per element
    };

    const std::string& GetName() const { return m_name; }
    EnDataType GetDataType() const { return m_dataType; }
    virtual void SetDataType(EnDataType type) { m_dataType = type; }

protected:
    explicit CShaderParameter(const std::string& name) : m_name(name) { }
    virtual ~CShaderParameter() = default;
    CShaderParameter(const CShaderParameter&) = default;
    CShaderParameter& operator=(const CShaderParameter&) = default;

private:
    std::string m_name;
    EnDataType m_dataType = DT_NONE;
};

/// A uniform: its value as raw bytes with the value type and element count, so that the
/// backend uploads it without knowing where it came from. Internal uniforms are set by
/// their owner; auto-linked ones (a source type other than ALST_NO_AUTO_LINK) are filled by
/// the auto-linker before every draw, optionally from their own camera, scene, lights or
/// renderable. Reference counted; frame thread only.
class BRANNICK_API CShaderUniform : public CShaderParameter
{
public:
    /// Where an auto-linked value comes from. The names are the system's own, spelling
    /// included; GetAutoLinkSourceTypeByName looks them up.
    enum EnAutoLinkSourceType : std::int32_t
    {
        ALST_NO_AUTO_LINK,
        ALST_VIEW_MATRIX,
        ALST_PROJECT_MATRIX,
        ALST_VIEW_PROJECT_MATRIX,
        ALST_MODEL_MATRIX,
        ALST_MODEL_VIEW_MATRIX,
        ALST_MODEL_VIEW_PROJECT_MATRIX,
        ALST_MODEL_VIEW_PROJECT_INVERSED_MATRIX,
        ALST_NORMAL_MATRIX,
        ALST_TRANSPOSED_INVERSED_MODEL_MATRIX,
        ALST_TRANSPOSED_INVERSED_VIEW_MATRIX,
        ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX,
        ALST_CAMERA_POSITION,
        ALST_CAMERA_POSITION_OBJECT_SPACE,
        ALST_CAMERA_DRIECTION,
        ALST_CAMERA_DRIECTION_OBJECT_SPACE,
        ALST_CAMERA_FIELD_OF_VIEW,
        ALST_CAMERA_FAR_CULLING,
        ALST_CAMERA_NEAR_CULLING,
        ALST_CAMERA_ORTHOWINDOWHEIGHT,
        ALST_CAMERA_ISORTHO,
        ALST_SCENE_AMBIENT,
        ALST_SCENE_PRODUCT_COLOR,
        ALST_ENABLE_LIGHT,
        ALST_LIGHT_COUNT,
        ALST_POINT_LIGHT_COUNT,
        ALST_SPOT_LIGHT_COUNT,
        ALST_DIRECTIONAL_LIGHT_COUNT,
        ALST_LIGHT_AMBIENT,
        ALST_LIGHT_DIFFUSE,
        ALST_LIGHT_SPECULAR,
        ALST_LIGHT_POSITION,
        ALST_LIGHT_POSITION_OBJECT_SPACE,
        ALST_LIGHT_POSITION_VIEW_SPACE,
        ALST_LIGHT_POSITION_VIEW_SPACE_ARRAY,
        ALST_LIGHT_DIRECTION,
        ALST_LIGHT_DIRECTION_OBJECT_SPACE,
        ALST_LIGHT_DIRECTION_VIEW_SPACE,
        ALST_LIGHT_DIRECTION_VIEW_SPACE_ARRAY,
        ALST_LIGHT_DIRECTION_ARRAY,
        ALST_LIGHT_ASVECTOR4,
        ALST_LIGHT_ASVECTOR4_OBJECT_SPACE,
        ALST_LIGHT_ASVECTOR4_VIEW_SPACE,
        ALST_LIGHT_ASVECTOR4_VIEW_SPACE_ARRAY,
        ALST_LIGHT_ATTENUATIONS,
        ALST_LIGHT_RANGE,
        ALST_LIGHT_SPOT_EXPONENT,
        ALST_LIGHT_SPOT_INNER_ANGLE,
        ALST_LIGHT_SPOT_OUTER_ANGLE,
        ALST_LIGHT_HALF_VECTOR,
        ALST_LIGHT_HALF_VECTOR_VIEW_SPACE,
        ALST_LIGHT_PRODUCT_AMBIENT,
        ALST_LIGHT_PRODUCT_DIFFUSE,
        ALST_LIGHT_PRODUCT_SPECULAR,
        ALST_LIGHT_PRODUCT_AMBIENT_ARRAY,
        ALST_LIGHT_PRODUCT_DIFFUSE_ARRAY,
        ALST_LIGHT_PRODUCT_SPECULAR_ARRAY,
        ALST_LIGHT_DIFFUSE_ARRAY,
        ALST_LIGHT_INTENSITY_ARRAY,
        ALST_POINT_LIGHT_ARRAY,
        ALST_SPOT_LIGHT_ARRAY,
        ALST_DIRECTIONAL_LIGHT_ARRAY,
        ALST_FOG_MODE,
        ALST_FOG_COLOR,
        ALST_FOG_START,
        ALST_FOG_END,
        ALST_FOG_DENSITY,
        ALST_CLIP_PLANE_COUNT,
        ALST_CLIP_PLANE,
        ALST_CLIP_PLANE_ARRAY,
        ALST_CLIP_PLANE_VOLUME_ARRAY,
        ALST_ENABLE_CLIPALONGNORMALPOSITIVEDIRECTION,
        ALST_MATERIAL_AMBIENT,
        ALST_MATERIAL_DIFFUSE,
        ALST_MATERIAL_SPECULAR,
        ALST_MATERIAL_SHININESS,
        ALST_MATERIAL_EMISSION,
        ALST_SCENE_TONEMAPPINGTYPE,
        ALST_SCENE_TONEMAPPINGEXPOSURE,
        ALST_ELAPSED_TIME,
        ALST_ENABLE_IBL,
        ALST_ENABLE_INSTANCED_GEOMETRY,
        ALST_VIEWPORT_SIZE,
        ALST_VIEWPORT_SIZE_RECIPOCAL,
        ALST_TEXTURE_COUNT,
        ALST_ENABLE_CLIPPLANEFILLFACE,
        ALST_ENABLE_CLIPVOLUME,
        ALST_ENBLE_ALPHATEST,
        ALST_ALPHA_REFERENCEVALUE,
        ALST_TEXTURE_TRANSFORM_MATRIX,
        ALST_TEXTURE_ENVIRONMENT_MODE,
        ALST_ENBLE_COLORARRAY_MODE
    };

    /// Only the backend gives the values meaning.
    enum EnSamplerType : std::int32_t
    {
    };

    /// No value yet (DT_NONE).
    explicit CShaderUniform(const std::string& name);
    CShaderUniform(const std::string& name, const CVec2<int>& value);
    CShaderUniform(const std::string& name, const CVec2<float>& value);
    CShaderUniform(const std::string& name, const CVec2<double>& value);
    CShaderUniform(const std::string& name, const CVec3<int>& value);
    CShaderUniform(const std::string& name, const CVec3<float>& value);
    CShaderUniform(const std::string& name, const CVec3<double>& value);
    CShaderUniform(const std::string& name, const CVec4<int>& value);
    CShaderUniform(const std::string& name, const CVec4<float>& value);
    CShaderUniform(const std::string& name, const CVec4<double>& value);
    CShaderUniform(const std::string& name, const CMatrix3<float>& value);
    CShaderUniform(const std::string& name, const CMatrix3<double>& value);
    CShaderUniform(const std::string& name, const CMatrix4<float>& value);
    CShaderUniform(const std::string& name, const CMatrix4<double>& value);
    /// An empty vector leaves the uniform without a value.
    CShaderUniform(const std::string& name, const std::vector<float>& values);
    CShaderUniform(const std::string& name, const std::vector<CVec2<float>>& values);
    CShaderUniform(const std::string& name, const std::vector<CVec3<float>>& values);
    CShaderUniform(const std::string& name, const std::vector<CMatrix3<float>>& values);
    CShaderUniform(const std::string& name, const std::vector<CMatrix3<double>>& values);
    CShaderUniform(const std::string& name, const std::vector<CMatrix4<float>>& values);
    CShaderUniform(const std::string& name, const std::vector<CMatrix4<double>>& values);
    /// Four floats in 0..1.
    CShaderUniform(const std::string& name, const CColor& value);
    /// Array size 0.
    CShaderUniform(const std::string& name, int value);
    CShaderUniform(const std::string& name, float value);
    /// Array size 0.
    CShaderUniform(const std::string& name, double value);
    /// Array size 0; stored as a 32-bit 0 or 1.
    CShaderUniform(const std::string& name, bool value);

    /// The copy has a value block of its own; it starts unreferenced.
    CShaderUniform(const CShaderUniform& other);
    CShaderUniform& operator=(const CShaderUniform& other);
    ~CShaderUniform() override;

    // Scalars: the array size is left as it is. SetData never changes the value type.
    void SetData(int value);
    void SetData(double value);
    void SetData(bool value);
    // Single values: the array size becomes 1.
    void SetData(float value);
    void SetData(const CColor& value);
    void SetData(const CVec2<int>& value);
    void SetData(const CVec2<float>& value);
    void SetData(const CVec2<double>& value);
    void SetData(const CVec3<int>& value);
    void SetData(const CVec3<float>& value);
    void SetData(const CVec3<double>& value);
    void SetData(const CVec4<int>& value);
    void SetData(const CVec4<float>& value);
    void SetData(const CVec4<double>& value);
    void SetData(const CMatrix3<float>& value);
    void SetData(const CMatrix3<double>& value);
    void SetData(const CMatrix4<float>& value);
    void SetData(const CMatrix4<double>& value);
    /// Arrays: a longer array grows the uniform to its length; a shorter one replaces the
    /// first elements and keeps the array size (and the later elements).
    void SetData(const std::vector<CVec2<float>>& values);
    void SetData(const std::vector<CVec3<float>>& values);
    void SetData(const std::vector<CVec4<float>>& values);
    void SetData(const std::vector<CMatrix3<float>>& values);
    void SetData(const std::vector<CMatrix3<double>>& values);
    void SetData(const std::vector<CMatrix4<float>>& values);
    void SetData(const std::vector<CMatrix4<double>>& values);
    /// The array size becomes the element count; an empty vector changes nothing.
    void SetData(const std::vector<float>& values);

    /// The value bytes, or null before any value.
    const void* GetData() const { return m_data.get(); }
    std::uint64_t GetArraySize() const { return m_arraySize; }
    /// The bytes of the value: every element of an array, one element of a single value.
    /// Compared byte-wise by state sets; before a value is set it may be non-zero while
    /// GetData is null.
    std::uint64_t GetDataSize() const;
    /// Changing the type keeps the value's bytes and grows its block to the new size.
    void SetDataType(EnDataType type) override;
    /// Grows with every change of the value or its type, in one order over all uniforms: a
    /// uniform changed after GetLatestRevision answered r has a revision above r.
    std::uint64_t GetRevision() const { return m_revision; }
    static std::uint64_t GetLatestRevision();

    /// A new source also fixes the value type; setting the current source again changes
    /// nothing.
    void SetAutoLinkSourceType(EnAutoLinkSourceType source);
    EnAutoLinkSourceType GetAutoLinkSourceType() const { return m_sourceType; }
    /// Which light or clip plane a per-item source reads.
    void SetAutoLinkSourceIndex(unsigned int index) { m_sourceIndex = index; }
    unsigned int GetAutoLinkSourceIndex() const { return m_sourceIndex; }

    /// Camera override for camera values; not owned.
    void SetAutoLinkSourceCamera(CCamera* camera) { m_sourceCamera = camera; }
    CCamera* GetAutoLinkSourceCamera() const { return m_sourceCamera; }
    /// Read camera values from the current shadow-light camera instead.
    void SetAutoLinkLightAsSourceCamera(bool on) { m_lightAsSourceCamera = on; }
    bool GetAutoLinkLightAsSourceCamera() const { return m_lightAsSourceCamera; }
    /// Scene override; a new scene also makes its lights the source lights (none for null).
    /// Not owned.
    void SetAutoLinkSourceScene(CScene* scene);
    CScene* GetAutoLinkSourceScene() const { return m_sourceScene; }
    /// Light-list override; not owned.
    void SetAutoLinkSourceLights(const LightMap* lights) { m_sourceLights = lights; }
    const LightMap* GetAutoLinkSourceLights() const { return m_sourceLights; }
    /// Renderable override; not owned.
    void SetAutoLinkSourceRenderable(CRenderable* renderable) { m_sourceRenderable = renderable; }
    CRenderable* GetAutoLinkSourceRenderable() const { return m_sourceRenderable; }

    void SetSamplerType(EnSamplerType type) { m_samplerType = type; }
    EnSamplerType GetSamplerType() const { return m_samplerType; }

    /// The source of that exact name (case and spelling as listed); ALST_NO_AUTO_LINK for
    /// any other name.
    static EnAutoLinkSourceType GetAutoLinkSourceTypeByName(const std::string& name);

private:
    template <class T>
    void Construct(EnDataType type, const T* values, std::size_t count, std::uint64_t arraySize);
    /// Writes bytes at the start of the block; grows the block first when the bytes, or the
    /// value the uniform reports, would not fit.
    void Write(const void* bytes, std::size_t size);
    /// Grows the value block (keeping its bytes, zeroing the rest) to at least the size.
    void Reserve(std::size_t size);
    template <class T>
    void WriteSingle(const T& value);
    template <class T>
    void WriteArray(const std::vector<T>& values);
    void FreeBlock();
    void MarkChanged();

    EnAutoLinkSourceType m_sourceType = ALST_NO_AUTO_LINK;
    unsigned int m_sourceIndex = 0;
    EnSamplerType m_samplerType{};
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_blockSize = 0;
    std::uint64_t m_arraySize = 0;
    bool m_lightAsSourceCamera = false;
    CCamera* m_sourceCamera = nullptr;
    CScene* m_sourceScene = nullptr;
    const LightMap* m_sourceLights = nullptr;
    CRenderable* m_sourceRenderable = nullptr;
    std::uint64_t m_revision = 0;
};

} // namespace kbe

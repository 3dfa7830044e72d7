#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CRenderableBuffer;
class CTextureState;

/// Builds stream renderables the way an immediate-mode drawing interface is used: set a
/// colour, a line width, a primitive type, then hand over positions with optional indices,
/// normals, tangents and texture coordinates, again and again. Consecutive geometry of one
/// kind gathers into one pending record, written (flushed) only when a setting really
/// changes, the kind of geometry changes, or the build of the current stream renderable ends.
///
/// Every setting is cached and written only when it changed. A setting set since the current
/// stream renderable was chosen is written before the next record; set again to an equal
/// value it changes nothing. Geometry given before a setting (first set or changed) is
/// written before it, so that it keeps the state it was given under. The primitive type is written before the first
/// record of every stream renderable (line list until set), so that the geometry draws as it was counted. Clip plane,
/// blending, depth function and the shader pair, once set, are written before every record.
///
/// Vector geometry gathers in the builder's own lists; pointer geometry in the current
/// renderable buffer when there is one. The builder holds a reference on its current stream
/// renderable (one that nobody else holds goes when the builder lets it go), its shader pair
/// and its texture states. One thread at a time; not copied.
class BRANNICK_API CStreamRenderableBuilder
{
public:
    /// The flag is not used.
    explicit CStreamRenderableBuilder(bool unused = true);
    /// Finishes the current stream renderable.
    virtual ~CStreamRenderableBuilder();
    CStreamRenderableBuilder(const CStreamRenderableBuilder&) = delete;
    CStreamRenderableBuilder& operator=(const CStreamRenderableBuilder&) = delete;

    /// Finishes the current stream renderable (texture and shader switched off after its last
    /// record, its node's box dirty) and builds into the new one (none for null), where no
    /// setting is written until it is set again.
    void SetCurStreamRenderable(CStreamRenderable* renderable);
    CStreamRenderable* GetCurStreamRenderable() const { return m_renderable.get(); }
    /// Writes the pending geometry, switches texturing off when it was on and cuts the
    /// stream's block to its used length.
    void FinishBuild();
    /// Pointer geometry goes into the buffer from now on (reset here, after what the buffer
    /// before it held was written; null is ignored). It stays current until another one is
    /// set, so it must outlive the builder or its successor.
    void SetCurrentBuffer(CRenderableBuffer* buffer);

    // ---- Settings -------------------------------------------------------------------------------
    void SetColor(const CColor& colour);
    void SetHighLightColor(const CColor& colour);
    void SetLineWidth(float width);
    void SetPointSize(float size);
    void SetLineStipple(int factor, int pattern);
    void SetLineSmoothing(bool enabled);
    void SetFaceMode(EnFaceMode mode);
    void SetPolygonMode(EnPolygonMode mode);
    void SetPolygonOffset(float factor, float units);
    void SetLightingEnabled(bool enabled);
    void SetLightModelTwoSided(bool twoSided);
    void SetAlphaTestSetting(EnFragTestFunc function, float reference);
    /// Line strips, triangle strips and fans flush even when set again: each is its own record.
    void SetPrimitiveType(EnPrimitiveType type);
    void SetClipPlane(bool enabled);
    void SetBlendingFunction(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                             EnSceneBlendOperation operation);
    void SetDepthTestFunction(EnFragTestFunc function);
    void SetPolygonStipple(EnPolygonFillPattern pattern);
    /// Null after another pair switches the shader off (COMMAND_SHADER_OFF).
    void SetCurShaderProgramAndUniform(ShaderProgramAndUniform* shader);

    // ---- Textures -------------------------------------------------------------------------------
    /// The states written before every textured record; more than eight throw
    /// CErrorException, changing nothing.
    void SetTextureState(std::vector<CTextureState*> states);
    void ClearTextureState();

    // ---- Geometry -------------------------------------------------------------------------------
    // A call without positions, with texture coordinate sets that do not give exactly one
    // coordinate per position, or with normals or tangents that do not, changes nothing.
    using CoordinateSets = std::vector<std::vector<CVec2<float>>>;
    /// Six texture coordinates per set, for six positions.
    using CoordinateArrays = const CVec2<float> (*)[6];

    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<CVec3<float>>& normals);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const CoordinateSets& texCoords);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<CVec3<float>>& normals,
                          const CoordinateSets& texCoords);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<CVec3<float>>& normals,
                          const std::vector<CVec3<float>>& tangents, const CoordinateSets& texCoords);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<unsigned int>& indices);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<unsigned int>& indices,
                          const std::vector<CVec3<float>>& normals);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<unsigned int>& indices,
                          const CoordinateSets& texCoords);
    void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<unsigned int>& indices,
                          const std::vector<CVec3<float>>& normals, const CoordinateSets& texCoords);
    void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount, const unsigned int* indices,
                          unsigned int indexCount);
    void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                          const std::vector<unsigned int>& indices);
    /// Need a current renderable buffer, which takes the coordinates.
    void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount, const CVec3<float>* normals,
                          unsigned int normalCount, const CVec3<float>* tangents, unsigned int tangentCount,
                          CoordinateArrays texCoords, unsigned int setCount);
    void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount, const CVec3<float>* normals,
                          unsigned int normalCount, CoordinateArrays texCoords, unsigned int setCount);

protected:
    /// Writes the pending geometry as one primitive record after the changed settings.
    virtual void FlushData();
    virtual void AddVertexData(const CVec3<float>* vertices, unsigned int count);
    virtual void AddVertexData(const std::vector<CVec3<float>>& vertices);
    /// Each index is stored raised by the positions already pending.
    virtual void AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount,
                                       const unsigned int* indices, unsigned int indexCount);
    virtual void AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount,
                                       const std::vector<unsigned int>& indices);
    virtual void AddVertexAndIndexData(const std::vector<CVec3<float>>& vertices,
                                       const std::vector<unsigned int>& indices);

    /// No setting known or changed, nothing pending.
    void Reset();
    /// Appends COMMAND_TEXTURE_OFF to the current stream renderable.
    void DisableTexture();

    // Each switches its geometry mode on for data and off without, flushing first on a change.
    void SetIndexModel(const std::vector<unsigned int>& indices)
    {
        SetIndexModel(indices.data(), unsigned(indices.size()));
    }
    void SetIndexModel(const unsigned int* indices, unsigned int count);
    void SetNormalModel(const std::vector<CVec3<float>>& normals)
    {
        SetNormalModel(normals.data(), unsigned(normals.size()));
    }
    void SetNormalModel(const CVec3<float>* normals, unsigned int count);
    void SetTangentModel(const std::vector<CVec3<float>>& tangents)
    {
        SetTangentModel(tangents.data(), unsigned(tangents.size()));
    }
    void SetTangentModel(const CVec3<float>* tangents, unsigned int count);
    void AddNormalData(const std::vector<CVec3<float>>& normals);
    void AddNormalData(const CVec3<float>* normals, unsigned int count);
    void AddTangentData(const std::vector<CVec3<float>>& tangents);
    void AddTangentData(const CVec3<float>* tangents, unsigned int count);
    /// At least one set, each with one coordinate per position.
    static bool IsTexValid(const CoordinateSets& sets, std::size_t vertexCount);
    /// At least one set, six positions.
    static bool IsTexValid(CoordinateArrays sets, unsigned int setCount, unsigned int vertexCount);

    /// The changed settings in their order, the texture states for textured geometry.
    void WriteSettingWithTexState();
    /// The same without point size, texture states and polygon stipple.
    void WriteSetting();

    /// The elements of the pending geometry that make its primitives: its indices when it is
    /// indexed, else its positions (in the renderable buffer or the builder's lists).
    std::uint32_t PendingElementCount() const;
    bool HasPendingGeometry() const;
    EnPrimitiveType CurrentPrimitiveType() const { return m_primitiveType; }

private:
    enum EnSettingBit : std::uint32_t
    {
        SB_COLOR = 0x1,
        SB_LINE_WIDTH = 0x2,
        SB_LINE_STIPPLE = 0x4,
        SB_PRIMITIVE_TYPE = 0x8,
        SB_HIGHLIGHT_COLOR = 0x10,
        SB_SHADER = 0x20,
        SB_LIGHTING = 0x40,
        SB_POINT_SIZE = 0x80,
        SB_CLIP_PLANE = 0x100,
        SB_LINE_SMOOTH = 0x200,
        SB_FACE_MODE = 0x400,
        SB_POLYGON_MODE = 0x800,
        SB_POLYGON_OFFSET = 0x1000,
        SB_TWO_SIDED = 0x2000,
        SB_ALPHA_TEST = 0x4000,
        SB_BLENDING = 0x10000,
        SB_DEPTH_FUNC = 0x20000,
        SB_POLYGON_STIPPLE = 0x40000
    };
    /// Written again before every record once set.
    static constexpr std::uint32_t c_stickyBits = SB_CLIP_PLANE | SB_BLENDING | SB_DEPTH_FUNC | SB_SHADER;

    /// The setting rule: stored and marked when first set; an equal value changes nothing;
    /// another one flushes first.
    template <class T, class Equal>
    void Apply(T& stored, const T& value, std::uint32_t bit, Equal&& equal);
    /// Flushes when the mode changes.
    void SetMode(bool& mode, bool on);
    void SetTextureMode(bool on);
    /// Geometry about to go to the renderable buffer (or to the lists) flushes what the other
    /// holds, so that one record never has to come from both.
    void ChooseDestination(bool toBuffer);
    bool ToBuffer(bool pointerForm) const { return pointerForm && m_buffer; }
    /// Whether the setting is to be written now.
    bool Due(std::uint32_t bit) const { return (m_known & m_changed & bit) != 0; }
    void WriteSettings(bool full);
    /// The positions, and the indices raised by the positions pending before them.
    void AppendPositions(const CVec3<float>* vertices, unsigned int count, bool pointerForm);
    void AppendIndexed(const CVec3<float>* vertices, unsigned int vertexCount, const unsigned int* indices,
                       unsigned int indexCount, bool pointerForm);
    /// The shared steps of every AddPrimitiveData: the geometry modes, then the texture
    /// coordinates, normals and tangents; false when the call is to change nothing.
    bool BeginCall(bool pointerForm, std::size_t vertexCount, std::size_t indexCount, const CVec3<float>* normals,
                   std::size_t normalCount, const CVec3<float>* tangents, std::size_t tangentCount, bool textured);
    void AddCoordinateSets(const CoordinateSets& sets);
    void AddCoordinateArrays(CoordinateArrays sets, unsigned int setCount);

    CColor m_colour;
    CColor m_highlightColour;
    float m_lineWidth = 1.0f;
    float m_pointSize = 1.0f;
    int m_lineStippleFactor = 1;
    int m_lineStipplePattern = -1;
    bool m_lineSmoothing = false;
    EnFaceMode m_faceMode = FM_FRONT;
    EnPolygonMode m_polygonMode = PM_FILL;
    float m_polygonOffsetFactor = 0.0f;
    float m_polygonOffsetUnits = 0.0f;
    EnPrimitiveType m_primitiveType = OT_LINE_LIST;
    bool m_clipPlane = true;
    bool m_indexMode = false;
    bool m_normalMode = false;
    bool m_tangentMode = false;
    bool m_textureMode = false;
    bool m_lighting = false;
    EnSceneBlendFactor m_blendSource = SBF_SOURCE_ALPHA;
    EnSceneBlendFactor m_blendDestination = SBF_ONE_MINUS_SOURCE_ALPHA;
    EnSceneBlendOperation m_blendOperation = SBO_ADD;
    EnFragTestFunc m_depthFunction = FTF_LESS_EQUAL;
    bool m_twoSided = false;
    EnFragTestFunc m_alphaFunction = FTF_ALWAYS_PASS;
    float m_alphaReference = 0.0f;
    CRefPtr<CStreamRenderable> m_renderable;
    std::uint32_t m_changed = 0;
    std::uint32_t m_known = 0;
    std::vector<CVec3<float>> m_positions;
    std::vector<unsigned int> m_indices;
    std::vector<CVec3<float>> m_normals;
    std::vector<CVec3<float>> m_tangents;
    CRenderableBuffer* m_buffer = nullptr;
    CRefPtr<ShaderProgramAndUniform> m_shader;
    std::vector<CRefPtr<CTextureState>> m_textureStates;
    CoordinateSets m_texCoordSets;
    EnPolygonFillPattern m_polygonStipple = PFP_SOLID;
};

} // namespace kbe

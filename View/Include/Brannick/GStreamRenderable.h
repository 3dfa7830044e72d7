#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamCommand.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CIndexBufferData;
class CShaderProgram;
class CShaderUniform;
class CTextureState;
class CVertexBufferBinding;
class CVertexBufferData;
class CVertexDeclaration;

/// A shader program with the uniforms set for it, per stage: what a COMMAND_SHADER of a
/// command stream names. Each stream that names it holds a reference. Releases the fragment
/// uniforms, then the vertex uniforms, then the program.
class BRANNICK_API ShaderProgramAndUniform : public CReferenced
{
public:
    CRefPtr<CShaderProgram> program;
    std::vector<CRefPtr<CShaderUniform>> vertexUniforms;
    std::vector<CRefPtr<CShaderUniform>> fragmentUniforms;
};

/// The state in force at a primitive record of a stream, as CStreamRenderable::GetCommandParameter
/// collects it for render combining. The caller clears it once before the first record; later
/// records change only what their commands change.
struct CStreamRenderableStateSetParam
{
    /// Which values a command has given.
    enum EnGivenBit : std::uint32_t
    {
        GIVEN_COLOR = 0x1,
        GIVEN_HIGHLIGHT_COLOR = 0x2,
        GIVEN_LINE_WIDTH = 0x4,
        GIVEN_LINE_STIPPLE = 0x8,
        GIVEN_LINE_SMOOTH = 0x10,
        GIVEN_FACE_MODE = 0x20,
        GIVEN_POLYGON_MODE = 0x40,
        GIVEN_POLYGON_OFFSET = 0x80,
        GIVEN_ALPHA_TEST = 0x100,
        GIVEN_POINT_SIZE = 0x200,
        GIVEN_DEPTH_FUNC = 0x400,
        GIVEN_CLIP_PLANE = 0x800,
        GIVEN_BLENDING = 0x1000,
        GIVEN_LIGHTING = 0x2000,
        GIVEN_TWO_SIDED = 0x4000,
        GIVEN_SHADER = 0x8000,
        GIVEN_DEPTH_TEST = 0x10000,
        GIVEN_DEPTH_WRITE = 0x20000,
        GIVEN_TEXTURE_OFF = 0x40000,
        GIVEN_POLYGON_STIPPLE = 0x80000
    };
    /// Which switches are on.
    enum EnOnBit : std::uint32_t
    {
        ON_LINE_SMOOTH = 0x1,
        ON_DEPTH_TEST = 0x2,
        ON_DEPTH_WRITE = 0x4,
        ON_CLIP_PLANE = 0x8,
        ON_LIGHTING = 0x10,
        ON_TWO_SIDED = 0x20,
        ON_SHADER = 0x80,
        ON_BLENDING = 0x100
    };

    /// CColor::ToInteger of the colour.
    std::uint32_t color = 0;
    std::uint32_t polygonMode = 0;
    std::uint32_t faceMode = 0;
    float lineWidth = 0.0f;
    float colorFactor = 1.0f;
    std::int32_t lineStippleFactor = 0;
    std::int32_t lineStipplePattern = 0;
    float polygonOffsetFactor = 0.0f;
    float polygonOffsetUnits = 0.0f;
    float pointSize = 0.0f;
    std::uint32_t givenBits = 0;
    std::uint32_t onBits = 0;
    std::uint32_t depthFunction = 0;
    std::uint32_t blendSource = 0;
    std::uint32_t blendDestination = 0;
    std::uint32_t blendOperation = 0;
    std::uint32_t polygonStipple = 0;
    std::uint32_t alphaTestFunction = 0;
    float alphaReference = 0.0f;
    std::uint32_t textureCount = 0;
    CTextureState* textureStates[c_streamTextureUnits] = {};
    ShaderProgramAndUniform* shader = nullptr;
};

/// Rewrites the operand of every command of one code in a stream (CStreamRenderable::ChangeProperty).
class BRANNICK_API CStreamRenderableOperator
{
public:
    explicit CStreamRenderableOperator(EnStreamCommand code) : m_code(code) { }
    virtual ~CStreamRenderableOperator() = default;

    EnStreamCommand Code() const { return m_code; }
    /// Rewrites the operand that starts at the address (unaligned).
    virtual void Apply(unsigned char* operand) const = 0;

private:
    EnStreamCommand m_code;
};

/// Replaces the four colour bytes of COMMAND_COLOR.
class BRANNICK_API CStreamRenderableColorOperator : public CStreamRenderableOperator
{
public:
    explicit CStreamRenderableColorOperator(const CColor& colour)
        : CStreamRenderableOperator(COMMAND_COLOR), m_colour(colour)
    { }
    void Apply(unsigned char* operand) const override;

private:
    CColor m_colour;
};

/// Replaces the alpha byte of COMMAND_COLOR only.
class BRANNICK_API CStreamRenderableAlphaOperator : public CStreamRenderableOperator
{
public:
    explicit CStreamRenderableAlphaOperator(unsigned char alpha)
        : CStreamRenderableOperator(COMMAND_COLOR), m_alpha(alpha)
    { }
    void Apply(unsigned char* operand) const override;

private:
    unsigned char m_alpha;
};

/// Replaces the factor of COMMAND_COLOR_FACTOR.
class BRANNICK_API CStreamRenderableColorFactorOperator : public CStreamRenderableOperator
{
public:
    explicit CStreamRenderableColorFactorOperator(float factor)
        : CStreamRenderableOperator(COMMAND_COLOR_FACTOR), m_factor(factor)
    { }
    void Apply(unsigned char* operand) const override;

private:
    float m_factor;
};

/// Replaces factor and pattern of COMMAND_LINE_STIPPLE.
class BRANNICK_API CStreamRenderableLineStippleOperator : public CStreamRenderableOperator
{
public:
    CStreamRenderableLineStippleOperator(int factor, int pattern)
        : CStreamRenderableOperator(COMMAND_LINE_STIPPLE), m_factor(factor), m_pattern(pattern)
    { }
    void Apply(unsigned char* operand) const override;

private:
    std::int32_t m_factor;
    std::int32_t m_pattern;
};

/// Replaces the pattern of COMMAND_POLYGON_STIPPLE.
class BRANNICK_API CStreamRenderablePolygonStippleOperator : public CStreamRenderableOperator
{
public:
    explicit CStreamRenderablePolygonStippleOperator(EnPolygonFillPattern pattern)
        : CStreamRenderableOperator(COMMAND_POLYGON_STIPPLE), m_pattern(pattern)
    { }
    void Apply(unsigned char* operand) const override;

private:
    EnPolygonFillPattern m_pattern;
};

/// A renderable whose geometry and render states are one command stream (see
/// GStreamCommand.h): state commands, then per primitive record its index data, vertex
/// declaration and vertex binding, so that many differently styled primitives live in one
/// renderable. It has no state set: the stream's commands carry the state.
///
/// The stream starts with three header words that are rewritten in place (depth test, depth
/// write, blending off), then a colour factor of 1. It owns the index data, declarations and
/// bindings its records name (each destroyed once), and holds a reference on every shader
/// pair and texture state it names. Reference counted; frame thread or the host thread that
/// builds it.
class BRANNICK_API CStreamRenderable : public CRenderable
{
public:
    /// Live stream renderables.
    static std::atomic<int> s_nStreamRenderableCount;
    /// Kept for hosts that read it; nothing changes it.
    static std::atomic<int> s_nVertexCount;

    /// gpuBuffers: the buffers it makes are asked for in graphics memory (BT_GPU_MEMORY), else in
    /// main memory (BT_MAIN_MEMORY).
    explicit CStreamRenderable(bool gpuBuffers = true);
    CStreamRenderable(const CStreamRenderable&) = delete;
    CStreamRenderable& operator=(const CStreamRenderable&) = delete;
    /// Releases what the stream holds without telling the node, which may be going itself.
    ~CStreamRenderable() override;

    CStateSet* GetStateSet() const override { return nullptr; }
    CStateSet* GetOrCreateStateSet() override { return nullptr; }
    CStateSet* GetRenderingStateSet(unsigned short) const override { return nullptr; }
    /// The positions of every record added through AddPrimitiveData.
    std::uint32_t GetVertexCount() const override { return m_vertexCount; }
    /// A stream renderable draws by replaying its stream, never from one render operation.
    void Render(CGraphicsDevice*) override { }
    void GetRenderOperation(CRenderOperation&) const override { }
    std::uint64_t GetManageredMemBytes() const override;
    /// The "Type=3" text: one item per command of the stream.
    char* DataString() const override;
    /// Reads a "Type=3" text into a new renderable with GPU buffers, command by command in the
    /// text's order; null, with a log entry naming the place, for a text it refuses.
    static CRenderable* LoadDataString(const char* text);

    // ---- Drawing ------------------------------------------------------------------------------
    /// Replays the stream under the node's world transform, highlighted when the node is; a
    /// renderable without a node draws under the identity, unhighlighted.
    void Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker) override;
    /// Replays the stream under the matrix (the identity for null), highlighted by flag 0x40,
    /// after the device forgot its last state set.
    void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int flags,
                   CShaderUniformAutoLinker* linker) override;

    // ---- Bounds and hit tests (in the renderable's own space) -----------------------------------
    /// The box of every record's positions; empty without records.
    CBox3<float> ComputeBoundingBoxImpl() override;
    /// Points and segments within baseTolerance + tolerancePerUnit x their distance along the
    /// ray, triangles of both faces; lowers distance to the nearest hit.
    bool CheckIntersectImpl(const CRay3f& ray, float& distance, float baseTolerance, float tolerancePerUnit) override;
    /// The same; the result takes the nearest hit (distance, point, and the unnormalised normal
    /// of a triangle) when it is nearer than what it holds.
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float baseTolerance,
                              float tolerancePerUnit) override;
    /// whole: every record lies inside; otherwise some record is seen.
    bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole) override;
    /// The frustum pick, nearest primitive to the frustum's pick ray reported in the result.
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) override;
    /// Sets the three counts to the stream's triangles, lines and points (strips shorter than
    /// one primitive count none).
    void GetPrimitiveCount(unsigned int& triangles, unsigned int& lines, unsigned int& points) const;

    // ---- Geometry ---------------------------------------------------------------------------
    // Each appends one primitive record (index data when there are indices, declaration,
    // binding) with one buffer per attribute: positions, normals, tangents, then every texture
    // coordinate set in one shared buffer. No positions: nothing at all. Normals, tangents and
    // coordinate sets, when given, need at least one value per position (CErrorException
    // otherwise, before anything is made).

    virtual void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount, const unsigned int* indices,
                                  unsigned int indexCount, const CVec3<float>* normals, unsigned int normalCount,
                                  const CVec3<float>* tangents, unsigned int tangentCount,
                                  const CVec2<float>** texCoordSets, unsigned int setCount,
                                  const unsigned int* setSizes);
    virtual void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount, const unsigned int* indices,
                                  unsigned int indexCount, const CVec3<float>* normals, unsigned int normalCount,
                                  const CVec2<float>** texCoordSets, unsigned int setCount,
                                  const unsigned int* setSizes);
    virtual void AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount, const unsigned int* indices,
                                  unsigned int indexCount, const CVec3<float>* normals, unsigned int normalCount,
                                  const std::vector<std::vector<CVec2<float>>>& texCoordSets);
    virtual void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<unsigned int>& indices,
                                  const std::vector<CVec3<float>>& normals, const std::vector<CVec3<float>>& tangents,
                                  const std::vector<std::vector<CVec2<float>>>& texCoordSets);
    virtual void AddPrimitiveData(const std::vector<CVec3<float>>& vertices, const std::vector<unsigned int>& indices,
                                  const std::vector<CVec3<float>>& normals,
                                  const std::vector<std::vector<CVec2<float>>>& texCoordSets);

    /// Appends index data over a new 32-bit index buffer of the indices; nothing without.
    void AddIndexBufferData(const std::vector<unsigned int>& indices);
    void AddIndexBufferData(const unsigned int* indices, unsigned int count);
    /// Append the caller's object, which the stream takes over (a binding closes a record).
    void AddVertexBufferDeclaration(CVertexDeclaration* declaration);
    void AddVertexBufferBinding(CVertexBufferBinding* binding);

    // ---- State commands -----------------------------------------------------------------------
    void SetDepthTestFunction(EnFragTestFunc function);
    void SetBlendingFunction(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                             EnSceneBlendOperation operation);
    /// The stream takes a reference on the pair (none for null).
    void SetShaderProgramAndUniform(const ShaderProgramAndUniform* shader);
    void DisableShader();
    /// Texture state i goes to unit i; each texture is touched so that it loads, and the stream
    /// takes a reference on each state. More than eight states throw CErrorException and
    /// nothing is written: the stream has no unit beyond 7.
    void AddTextureState(std::vector<CTextureState*> states);

    // Header words, rewritten in place.
    void SetDepthTestEnabled(bool enabled);
    void SetDepthWriteEnabled(bool enabled);
    /// On appends blending with (7, 5, 0). Off appends COMMAND_BLEND_OFF once blending was
    /// switched on by a command (so the records after it draw unblended), else rewrites header
    /// word 2.
    void SetBlendingEnabled(bool enabled);

    /// Releases every record and what the stream holds, leaving the header and a colour factor
    /// of 1; with a node and records, the node's box is dirty and it tells SNE_BOUNDING_BOX_DIRTY. Kinds that
    /// keep data per record forget it here too.
    virtual void ClearData();

    // ---- Readers ------------------------------------------------------------------------------
    // A stream of 12 bytes or fewer holds no data. Both record readers start at a null cursor
    // and are called again until they answer false; the operation's vertex data is the
    // caller's, and its primitive type changes only at COMMAND_PRIMITIVE_TYPE (callers start
    // from the triangle list). While the renderable is drawn combined, index and vertex data
    // come from its linker's copies of the record.

    /// The next record's render operation.
    bool GetStreamRenderOperation(CRenderOperation& operation, const unsigned char*& cursor) const;
    /// The next record's render operation and the state in force at it, accumulated into
    /// param; vertexOffset and indexOffset (when given) receive the byte offsets of the
    /// record's binding and index-data operands. With highlight the colour is the highlight
    /// colour, without the colour factor.
    bool GetCommandParameter(CStreamRenderableStateSetParam& param, CRenderOperation& operation,
                             unsigned int* vertexOffset, unsigned int* indexOffset, const unsigned char*& cursor,
                             bool highlight) const;
    /// Every colour factor in stream order; false without data.
    bool GetColorFactorArray(std::vector<float>& factors) const;
    /// The number of primitive records.
    unsigned int GetVertexBufferBindingNum() const;

    // ---- Editing in place (no notification, no box change) --------------------------------------
    bool ChangeColor(const CColor& colour);
    bool ChangeAlpha(unsigned char alpha);
    /// A negative factor becomes 0; when every stored factor lies within 0.001 of it, the
    /// stream stays as it is.
    bool ChangeColorFactor(float factor);
    bool ChangeLineStipple(int factor, int pattern);
    bool ChangePolygonStipple(EnPolygonFillPattern pattern);

    // ---- The bytes ------------------------------------------------------------------------------
    const unsigned char* GetStreamData() const { return m_stream; }
    std::uint32_t GetStreamSize() const { return m_streamSize; }
    std::uint32_t GetStreamCapacity() const { return m_streamCapacity; }
    /// More than the header.
    bool HasStreamData() const { return m_stream && m_streamSize > c_headerBytes; }

    /// Whether the node asks for the highlighted drawing (flag 0x40); false without a node.
    bool IsHightLight() const;

protected:
    static constexpr std::uint32_t c_headerBytes = 12;

    /// A fresh block holding the header 15, 17, 21, then a colour factor of 1.
    void Init();
    /// ClearData, then Init.
    void Destory();
    /// Shrinks the block to the used length (nothing when the copy cannot be made).
    void OptimizeMemory();
    /// Releases the shader pairs and texture states, destroys each index data, declaration
    /// and binding once; the bytes stay.
    void DestoryRenderableResource();
    /// Hands the operand of every command of the operator's code to it; false, with the
    /// edits before it kept, at a code that is no command.
    bool ChangeProperty(CStreamRenderableOperator* op);

    void AddColor(CColor colour);
    void AddColorFactor(float factor);
    void AddLineWidth(float width);
    void AddLineStipple(int factor, int pattern);
    void SetLineSmoothing(bool enabled);
    void AddFaceMode(EnFaceMode mode);
    void AddPolygonMode(EnPolygonMode mode);
    void AddPolygonOffset(float factor, float units);
    void AddAlphaTestSetting(EnFragTestFunc function, float reference);
    void AddPointSize(float size);
    void AddPrimitiveType(EnPrimitiveType type);
    void AddHighLightColor(CColor colour);
    void SetClipPlane(bool enabled);
    void SetLightingEnabled(bool enabled);
    void SetLightModelTwoSided(bool twoSided);
    void DisableTexture();
    void AddPolygonStipple(EnPolygonFillPattern pattern);

    /// Appends one whole command, its code and operand bytes together: a failed growth leaves
    /// the stream as it was. Whether it was appended.
    bool WriteCommand(EnStreamCommand code, const void* operand = nullptr, std::uint32_t operandSize = 0);
    /// Appends the bytes all at once (the growth rule: at least 256 bytes more); false, with
    /// the stream unchanged and a log entry, when the block cannot grow.
    bool WriteData(std::uint32_t size, const void* data);

private:
    friend class CRefStreamRenderable;
    /// Writes the builder's settings through the command writers.
    friend class CStreamRenderableBuilder;
    /// Walks the records for its tagged hit tests.
    friend class CStreamRenderableEx;
    /// Rebuilds a stream from its text with the command writers.
    friend class CStreamTextReader;

    /// How a replay differs for a reference stream renderable.
    struct CReplayStyle
    {
        /// The factor in force before the stream's first COMMAND_COLOR_FACTOR, and the one
        /// every COMMAND_COLOR_FACTOR is multiplied by.
        float factor = 1.0f;
        /// Replaces every COMMAND_COLOR when set.
        const CColor* colour = nullptr;
        /// A colour with alpha below 255 switches blending on (7, 5, 0).
        bool blendTranslucent = false;
        /// Draws the stream's own data even while combined.
        bool ownData = false;
        /// The renderable each draw names.
        CRenderable* drawnAs = nullptr;
    };

    /// The replay: the device reset, then every command in order, one draw per record. False
    /// when a highlighted replay met no COMMAND_COLOR_HIGHLIGHT (logged once).
    bool RenderStreamData(CGraphicsDevice* device, CShaderUniformAutoLinker* linker, bool highlight) const;
    bool Replay(CGraphicsDevice* device, CShaderUniformAutoLinker* linker, bool highlight,
                const CReplayStyle& style) const;
    /// The fixed start of every replay.
    static void ResetDeviceSetting(CGraphicsDevice* device);
    /// Whether a node's flag word asks for the highlighted drawing.
    static bool IsHightLightFlag(int nodeFlags);
    /// Every record of the stream, read with a fresh triangle-list operation; visit answers
    /// whether to go on. A combined record whose linker has no copy comes without vertex data.
    template <class Visit>
    void ForEachRecord(Visit&& visit) const;

    /// Where a record reader is to take the record's index and vertex data from.
    enum EnRecordSource
    {
        /// The stream's own objects, or the linker's copies while drawn combined.
        RS_STREAM_OR_COMBINED,
        /// Always the stream's own objects.
        RS_STREAM_ONLY
    };

    /// The one record decoder: walks from the cursor to the next COMMAND_VERTEX_BINDING,
    /// setting the primitive type, index data and declaration of the operation and handing
    /// every other command to onState; at the binding, fills the vertex data and answers
    /// true. Defined in the source, used by every reader of records.
    template <class OnState>
    bool ReadRecord(CRenderOperation& operation, const unsigned char*& cursor, EnRecordSource source,
                    unsigned int* vertexOffset, unsigned int* indexOffset, OnState&& onState) const;

    /// Appends the record's commands together: index data (when given), declaration,
    /// binding; whether they were. The stream owns the objects from then on; they are
    /// destroyed again when they cannot be appended.
    bool AppendRecord(std::unique_ptr<CIndexBufferData> indexData, CVertexDeclaration* declaration,
                      CVertexBufferBinding* binding);
    /// A new index data over a new buffer of the indices; null when no buffer can be made.
    std::unique_ptr<CIndexBufferData> MakeIndexData(const unsigned int* indices, unsigned int count) const;
    /// The stream's block is freed; the lengths become 0.
    void FreeStream();
    /// What DestoryRenderableResource releases, without telling render combining.
    void ReleaseHeldObjects();
    /// Releases the records and shortens the stream to its header; nodeNotice tells render
    /// combining and the node.
    void ReleaseRecords(bool nodeNotice);

    unsigned char* m_stream = nullptr;
    std::uint32_t m_streamSize = 0;
    std::uint32_t m_streamCapacity = 0;
    std::uint32_t m_vertexCount = 0;
    bool m_gpuBuffers;
};

} // namespace kbe

#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>

#include <cstdint>

namespace kbe {

/// What the vertex and index data of a multi-index renderable hold.
enum EnGeometryDataType : std::int32_t
{
    /// Drawn exactly as a primitive renderable.
    GDT_PRIMITIVE = 0,
    /// Each 32-bit index packs a position index (low 16 bits) and a normal index (high 16
    /// bits) of one corner; positions and normals are lists of their own lengths.
    GDT_MULTI_INDEX = 1
};

/// A primitive renderable for meshes that index positions and normals apart, as imported
/// meshes often do. The device cannot draw such indices, so each request for the render
/// operation expands them into flat position and normal lists in one process-wide pair of
/// vertex buffers and answers a non-indexed operation over them. The buffers only ever grow
/// (to twice the need), so steady drawing allocates nothing.
///
/// The shared buffers hold only the latest expansion, and any multi-index renderable's
/// destruction deletes them: every use of an expanded operation (drawing, bounds, the hit
/// tests) runs under one process-wide lock, so that picking on the host thread and drawing
/// on the frame thread never see each other's expansion. A corner whose position or normal
/// index names no element of its list makes the renderable draw nothing. Not copied, like its
/// base.
class BRANNICK_API CMultiIndexRenderable : public CPrimitiveRenderable
{
public:
    /// Single-stream layout of the attribute bits (see CPrimitiveRenderable), plain data.
    CMultiIndexRenderable(int attributeBits, std::uint16_t textureSets, bool useVBO);
    /// Multi-stream layout, plain data.
    explicit CMultiIndexRenderable(bool useVBO = false);
    /// Deletes the shared expansion buffers (their capacity stays for the next expansion).
    ~CMultiIndexRenderable() override;

    /// A different type first clears the vertex and index data; the same type does nothing.
    void SetGeometryDataType(EnGeometryDataType type);
    EnGeometryDataType GetGeometryDataType() const { return m_geometryDataType; }
    /// The data objects as stored (for multi-index data the compact lists and the corners),
    /// not the expansion; render combining reads them when it packs.
    CVertexBufferData* GetCompactVertexData() const { return m_vertexData.get(); }
    CIndexBufferData* GetCompactIndexData() const { return m_indexData.get(); }

    /// Plain data as the primitive renderable; multi-index data expanded into the shared
    /// buffers, unindexed (its own vertex list when it has no indices); any other type leaves
    /// the operation as given.
    void GetRenderOperation(CRenderOperation& operation) const override;
    /// The expanded positions for multi-index data with indices; empty for multi-index data
    /// without indices (unless drawn combined) and for other types.
    CBox3<float> ComputeBoundingBoxImpl() override;
    /// The "Type=2" text.
    char* DataString() const override;
    /// Reads a "Type=2" text; null, with a log entry naming the place, for a text it refuses.
    static CRenderable* LoadDataString(const char* text);

    // Under the expansion lock: each reads an operation that may point at the shared buffers.
    using CPrimitiveRenderable::Render;
    void Render(CGraphicsDevice* device) override;
    void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int flags,
                   CShaderUniformAutoLinker* linker) override;
    bool CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance) override;
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                              float tolerancePerDistance) override;
    bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole) override;
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) override;

private:
    /// The expansion of case c: the shared data holding one corner per index, or with a
    /// vertex count of 0 when the indices cannot be expanded. Caller holds the lock.
    CVertexBufferData* Expand() const;

    EnGeometryDataType m_geometryDataType = GDT_PRIMITIVE;
};

} // namespace kbe

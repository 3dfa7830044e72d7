#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GKeptBox.h>
#include <Brannick/GBufferIterator.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVertexDeclaration.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CIndexBufferData;
class CVertexBufferData;

/// The general array-based renderable: positions, normals, colours, tangents, texture
/// coordinates and 32-bit indices, kept in one vertex data and one index data whose buffers
/// it builds through the buffer manager (GPU buffers with use-VBO, main memory otherwise).
///
/// Two layouts: single-stream (one interleaved buffer whose attributes the constructor's bits
/// fix; positions are written first, since a new vertex count builds a new buffer without the
/// other attributes) and multi-stream (one buffer per attribute; attributes come and go with
/// their setters). Colours are stored in the selected render system's layout (see CColor).
///
/// Every change of geometry tells render combining first (RCE_GEOMETRY; RCE_DATA_CLEARED for
/// clearing) and, with a node, ends with the node's box dirty and SNE_BOUNDING_BOX_DIRTY. Owns
/// its vertex and index data; not copied. Frame thread or the host thread that edits the scene.
class BRANNICK_API CPrimitiveRenderable : public CRenderable
{
public:
    /// Attribute bits of the single-stream layout.
    enum EnAttributeBit : int
    {
        PRA_POSITION = 1,
        PRA_NORMAL = 2,
        PRA_COLOR = 4,
        PRA_TANGENT = 8
    };

    /// Single-stream: the layout of the bits and the texture-coordinate sets, no data yet.
    CPrimitiveRenderable(int attributeBits, std::uint16_t textureSets, bool useVBO);
    /// Multi-stream, without attributes yet.
    explicit CPrimitiveRenderable(bool useVBO = false);
    CPrimitiveRenderable(const CPrimitiveRenderable&) = delete;
    CPrimitiveRenderable& operator=(const CPrimitiveRenderable&) = delete;
    ~CPrimitiveRenderable() override;

    /// Also the pager priority of every bound vertex buffer in the pager.
    void SetPriority(int priority) override;
    /// Its own vertex and index data (index use only with indices), or the slices of its
    /// combine package while it is drawn from one.
    void GetRenderOperation(CRenderOperation& operation) const override;
    bool HasTangent() const override;
    std::uint64_t GetManageredMemBytes() const override;
    /// The box of its vertex positions, read once and kept until the geometry changes (a
    /// setter, the data objects handed out for changes in place, a large-coordinate move), so
    /// that the reference renderables of a shared source, which take their box from it, do
    /// not read its buffers again each. While drawn from a combine package, the package
    /// slice's box, which is not kept. Cull workers may read the kept box at once; reading
    /// it from the buffers follows the buffers' rule of one thread at a time.
    CBox3<float> ComputeBoundingBoxImpl() override;
    /// The vertex positions move: the kept box is forgotten.
    void FixVertexLargeCoords(CVec3<double>& offset, bool& fixed) override;
    /// Every change of geometry announces itself here first (edits 8 to 10): the kept box is
    /// forgotten, then render combining hears of it.
    void RenderCmbUnpack(EnRenderCmbEditType type) const override;
    /// The "Type=1" text.
    char* DataString() const override;
    /// Reads a "Type=1" text; null, with a log entry naming the place, for a text it refuses.
    static CRenderable* LoadDataString(const char* text);

    /// Positions (with dirtyNode true), normals, colours, texture set 0 and tangents of
    /// vertexCount vertices, then the indices (dirtyNode true). Null arrays remove or skip
    /// their attribute as the single setters do.
    virtual void SetData(const unsigned* indices, unsigned indexCount, const CVec3<float>* positions,
                         const CVec3<float>* normals, const CColor* colours, const CVec2<float>* textureCoordinates,
                         const CVec3<float>* tangents, unsigned vertexCount);
    /// The same with the positions' count as vertex count; an empty vector is a null array.
    virtual void SetData(const std::vector<unsigned>& indices, const std::vector<CVec3<float>>& positions,
                         const std::vector<CVec3<float>>& normals, const std::vector<CColor>& colours,
                         const std::vector<CVec2<float>>& textureCoordinates,
                         const std::vector<CVec3<float>>& tangents);

    // ---- Data objects ---------------------------------------------------------------------
    /// Takes both objects (null for none), deleting the present ones that differ; use-VBO
    /// follows the new stream 0.
    void SetVertexIndexBufferData(CVertexBufferData* vertexData, CIndexBufferData* indexData);
    /// No vertices, no indices; the layout stays.
    void ClearVertexAndIndexData();
    /// Deletes vertex and index data; then only destruction or SetVertexIndexBufferData.
    void DestroyVertexAndIndexBufferData();
    /// The objects themselves, for changes in place (edit 10 first).
    CVertexBufferData* GetVertexBufferData();
    CIndexBufferData* GetIndexBufferData();
    bool GetIsUseVBO() const { return m_useVBO; }

    // ---- Setters --------------------------------------------------------------------------
    /// New positions. Null or 0 clears vertices and indices. With dirtyNode and a node: the
    /// node's box; a node re-based for large coordinates is moved back by its offset
    /// (SNE_LARGE_COORDS_UNDONE with the offset) and leaves the registry, to be re-based from the new positions.
    void SetVertexArray(const CVec3<float>* positions, unsigned count, bool dirtyNode);
    void SetVertexArray(const std::vector<CVec3<float>>& positions, bool dirtyNode);
    void SetNormalArray(const CVec3<float>* normals, unsigned count);
    void SetNormalArray(const std::vector<CVec3<float>>& normals);
    void SetColorArray(const CColor* colours, unsigned count);
    void SetColorArray(const std::vector<CColor>& colours);
    void SetTangentArray(const CVec3<float>* tangents, unsigned count);
    void SetTangentArray(const std::vector<CVec3<float>>& tangents);
    void SetTextureArray(std::uint16_t set, const CVec2<float>* coordinates, unsigned count);
    void SetTextureArray(std::uint16_t set, const std::vector<CVec2<float>>& coordinates);
    /// 32-bit indices; null or 0 removes them (the renderable draws unindexed).
    void SetIndexArray(const unsigned* indices, unsigned count, bool dirtyNode);
    void SetIndexArray(const std::vector<unsigned>& indices, bool dirtyNode);
    /// Switches to the single-stream layout of the bits and sets, converting a single-stream
    /// buffer: attributes both layouts have keep their values, new ones start undefined. A
    /// multi-stream renderable with data stays as it is.
    void ModifyVertexDeclaration(int attributeBits, std::uint16_t textureSets);

    /// Writes count elements of (semantic, set) into the interleaved buffer of stream 0,
    /// building a new buffer of count vertices when there is none or positions change the
    /// count. An element the layout lacks is not written.
    static void SetVertexArraySingleStream(CVertexBufferData* data, EnBufferType type, const void* elements,
                                           unsigned count, EnVertexElementSemantic semantic, std::uint16_t set,
                                           int priority);
    /// Puts count elements of (semantic, set) into a stream of their own, adding the attribute
    /// to the multi-stream layout when it lacks it (position, normal, diffuse colour, tangent,
    /// texture coordinates). Null data, or count 0 unless type is BT_REFERENCED_MEMORY, removes
    /// the attribute. With BT_REFERENCED_MEMORY on RS_OPENGL and RS_ANGLE the buffer points at
    /// the caller's elements, which must outlive it; RS_DIRECTX9 and RS_DIRECTX11 copy them into
    /// main memory instead.
    static void SetVertexArrayMutilStream(CVertexBufferData* data, EnBufferType type, const void* elements,
                                          unsigned count, EnVertexElementSemantic semantic, std::uint16_t set,
                                          int priority);
    /// A new 32-bit index buffer of the indices as the index data's whole range; null or 0
    /// empties the index data. Type 1 as for SetVertexArrayMutilStream.
    static void SetIndexArrayImpl(CIndexBufferData* data, EnBufferType type, const unsigned* indices, unsigned count,
                                  int priority);

    // ---- Getters (each empties its output when the attribute is missing) ---------------------
    /// Every element of the attribute's buffer.
    void GetVertexArray(std::vector<CVec3<float>>& positions) const;
    void GetNormalArray(std::vector<CVec3<float>>& normals) const;
    void GetTangentArray(std::vector<CVec3<float>>& tangents) const;
    void GetTextureArray(std::uint16_t set, std::vector<CVec2<float>>& coordinates) const;
    void GetColorArray(std::vector<CColor>& colours) const;
    /// The index data's indices (16-bit ones widened), from its start.
    void GetIndexArray(std::vector<unsigned>& indices) const;
    /// Not counted; null without index data (edit 10 first otherwise).
    CIndexBuffer* GetIndexBuffer() const;
    std::uint16_t GetTextureCoordinateCount() const;
    /// The bytes of every bound vertex buffer and of the index buffer.
    std::uint64_t GetVertexAndIndexDataSize() const;
    /// Over the diffuse colours.
    CVertexColorIterator GetVertexColorIterator(bool readOnly);
    /// Over one element of the own vertex data, taken out of render combining first (10), so
    /// that changes in place reach what is drawn. T is CVec3<float> or CVec2<float>.
    template <class T>
    CVertexDataIterator<T> GetVertexDataIterator(bool readOnly, EnVertexElementSemantic semantic, std::uint16_t set)
    {
        RenderCmbUnpack(RCE_DATA_HANDED_OUT);
        return CVertexDataIterator<T>(m_vertexData.get(), readOnly, semantic, set);
    }

    /// The buffer bound for the layout's element of (semantic, set); null without one.
    static CRefPtr<CVertexBuffer> GetVertexBufferImpl(CVertexBufferData* data, EnVertexElementSemantic semantic,
                                                      std::uint16_t set);
    /// Three floats for positions, normals, tangents and every other semantic; two for
    /// texture coordinates; the render system's default colour type for colours.
    static EnVertexElementType GetDefaultTypeBySemantic(EnVertexElementSemantic semantic);

protected:
    /// The vertex data the getters read: the own one, or the package's slice while packed.
    CVertexBufferData* ReadVertexData() const;
    /// The buffer type the setters request.
    EnBufferType RequestedBufferType() const { return m_useVBO ? BT_GPU_MEMORY : BT_MAIN_MEMORY; }
    /// One attribute of the vertex count into the present layout.
    void WriteAttribute(const void* elements, unsigned count, EnVertexElementSemantic semantic, std::uint16_t set);
    /// The index data, created when there is none.
    CIndexBufferData& IndexData();
    void DeleteIndexData();

    std::unique_ptr<CVertexBufferData> m_vertexData;
    std::unique_ptr<CIndexBufferData> m_indexData;
    bool m_useVBO = false;

private:
    CKeptBox m_box;
};

/// A primitive renderable over arrays the caller owns and keeps alive as long as the
/// renderable draws them (on render systems 1 and 4; 2 and 3 copy them): positions, normals,
/// texture coordinates (set 0) and colours (packed like CColor) per vertex, 32-bit indices.
/// Set the positions first: the other arrays cover the vertex count of that time.
class BRANNICK_API CPrimitiveRefRenderable : public CPrimitiveRenderable
{
public:
    CPrimitiveRefRenderable() : CPrimitiveRenderable(false) { }

    /// count positions of three floats; nothing for null or 0.
    void SetPositions(float* positions, int count);
    /// The same number of positions from another array; nothing for null or without vertices.
    void SetPositions(float* positions);
    /// Null removes the attribute.
    void SetNormals(float* normals);
    void SetColors(int* colours);
    void SetTextcoords(float* coordinates);
    /// Null or 0 removes the indices.
    void SetIndexes(unsigned* indices, int count);
    /// As many indices as now from another array; null removes them.
    void SetIndexes(unsigned* indices);

    /// The arrays drawn from (edit 10 first); null without the attribute.
    const float* GetPositions();
    const float* GetNormals();
    const float* GetTexcoords();
    const int* GetColors();
    const unsigned* GetIndexes();

private:
    void SetReferencedAttribute(const void* elements, unsigned count, EnVertexElementSemantic semantic);
    const void* ReferencedAttribute(EnVertexElementSemantic semantic);
};

} // namespace kbe

#pragma once

// Render sources: drawable geometry (vertex data, index data, state sets) that several
// renderables draw at once, and the manager that numbers and registers them.

#include <Brannick/BrannickExport.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GKeptBox.h>
#include <Brannick/GVertexDeclaration.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <unordered_map>

namespace kbe {

class CGeometry;
class CIndexBufferData;
class CStateSet;
class CVertexBufferData;

/// The base of every render source. Beside its reference count a source keeps a use count:
/// the number of renderables that draw it now. A user that takes a source calls RefUseCount
/// and adopts its state set; one that gives it up calls UnrefUseCount and, when the use count
/// is then 0, removes it from the manager before releasing its own reference.
///
/// Sources build their buffers through the selected backend's managers: frame thread, or the
/// thread that builds the geometry; no locks.
class BRANNICK_API CRenderSource : public CReferenced
{
public:
    /// Rebuilds a source's data on request; implemented by the owner of a mesh source's data.
    class BRANNICK_API CReconstructor
    {
    public:
        virtual ~CReconstructor() = default;
        virtual void OnReconstruct(CRenderSource* source) = 0;
    };

    explicit CRenderSource(unsigned int identity);

    virtual CVertexBufferData* GetVertexData() = 0;
    /// Null when the geometry is not indexed.
    virtual CIndexBufferData* GetIndexData() = 0;
    /// Releases the vertex and index data.
    virtual void ClearBuffer() = 0;
    /// Whether the source can rebuild its data by itself.
    virtual bool IsSelfReconstructEnable() const = 0;
    /// Rebuilds from the given data.
    virtual void ReconstructFromBuffer(CVertexBufferData* vertexData, CIndexBufferData* indexData) = 0;
    /// Rebuilds from a slice of shared buffers baked by the matrix: count vertices from vertex
    /// first of the vertex data's buffers and, when given, the index data's indices (which
    /// count from the buffers' first vertex). The slice is copied into buffers of the source's
    /// own and brought back by the matrix's inverse, here at once (ReconstructFromBuffer); a
    /// mesh source keeps references on the shared buffers and does so only once its data is
    /// asked for.
    virtual void HoldBakedData(const CVertexBufferData& vertexData, const CIndexBufferData* indexData,
                               std::uint64_t first, std::uint64_t count, const CMatrix4<float>& baked);
    /// Rebuilds from what the source keeps, only when its data is gone.
    virtual void ReconstructBySelf() = 0;
    /// Rebuilds unconditionally.
    virtual void Reconstruct() = 0;
    /// Empty without positions.
    virtual CBox3<float> ComputeBoundingBox() = 0;
    /// Nothing in the base. The reconstructor is not owned.
    virtual void SetReconstructor(CReconstructor* reconstructor);
    /// The source's own size.
    virtual std::uint64_t GetManageredMemBytes() const = 0;

    unsigned int GetIdentity() const { return m_identity; }
    CRefPtr<CStateSet>& GetStateSet() { return m_stateSet; }
    void SetStateSet(CStateSet* stateSet);
    CRefPtr<CStateSet>& GetInstanceStateSet() { return m_instanceStateSet; }
    void SetInstanceStateSet(CStateSet* stateSet);

    unsigned int GetUseCount() const { return m_useCount; }
    void RefUseCount() { ++m_useCount; }
    /// Stays at 0 rather than wrapping: a user giving the source up once too often must not
    /// make it look used for ever.
    void UnrefUseCount();

protected:
    /// Releases the instance state set, then the state set.
    ~CRenderSource() override;

private:
    unsigned int m_identity;
    CRefPtr<CStateSet> m_stateSet;
    CRefPtr<CStateSet> m_instanceStateSet;
    unsigned int m_useCount = 0;
};

/// Geometry given as arrays or as ready vertex and index data: one buffer per attribute,
/// each alone in a stream of its own at offset 0, the streams numbered in the order the
/// attributes were first added. It rebuilds through its reconstructor or from data handed
/// back. Owns its vertex and index data.
class BRANNICK_API CMeshSource : public CRenderSource
{
public:
    explicit CMeshSource(unsigned int identity);

    /// New vertex data of vertexCount vertices (replacing any), then positions, normals,
    /// texture coordinates, colours (the render system's layout: their own bytes on render
    /// systems 1 and 4, packed ARGB otherwise) and tangents of that many vertices, then 32-bit
    /// indices; every array but the positions may be null.
    void Initialise(const CVec3<float>* positions, unsigned int vertexCount, const CVec3<float>* normals,
                    const CVec2<float>* textureCoordinates, const CColor* colours, const CVec3<float>* tangents,
                    const unsigned int* indices, unsigned int indexCount);
    /// New vertex data copied from the given one (sharing its buffers) and, when given, new
    /// index data copied from that; the caller keeps its objects.
    void Initialise(const CVertexBufferData* vertexData, const CIndexBufferData* indexData);

    // One attribute each, of the vertex count: the first setter on a source without vertex
    // data makes it with its count; later counts only say how much the array holds. A count
    // below the vertex count writes what is given and zeroes the rest (logged at LL_INVALID_ARGUMENT).
    void SetPositionBuffer(const CVec3<float>* positions, unsigned int count);
    void SetNormalBuffer(const CVec3<float>* normals, unsigned int count);
    void SetTangentBuffer(const CVec3<float>* tangents, unsigned int count);
    void SetTexcoordBuffer(const CVec2<float>* coordinates, unsigned int count);
    /// Always the colours' own bytes (VET_UBYTE4), whatever the render system.
    void SetColorBuffer(const CColor* colours, unsigned int count);
    /// Replaces the index data with 16-bit or 32-bit indices.
    void SetIndexBuffer(const unsigned short* indices, unsigned int count);
    void SetIndexBuffer(const unsigned int* indices, unsigned int count);

    /// The data itself, for reading or for changes in place: the kept box is forgotten. A
    /// baked slice held for the source is brought back first.
    CVertexBufferData* GetVertexData() override;
    CIndexBufferData* GetIndexData() override;
    void ClearBuffer() override;
    bool IsSelfReconstructEnable() const override { return false; }
    /// Initialise from the data when the source has none (nor a baked slice held); otherwise
    /// nothing.
    void ReconstructFromBuffer(CVertexBufferData* vertexData, CIndexBufferData* indexData) override;
    /// Keeps the slice, in place of the data it has (if any), until the data is asked for.
    void HoldBakedData(const CVertexBufferData& vertexData, const CIndexBufferData* indexData, std::uint64_t first,
                       std::uint64_t count, const CMatrix4<float>& baked) override;
    void ReconstructBySelf() override { }
    /// The reconstructor's OnReconstruct, when one is set.
    void Reconstruct() override;
    /// From the position buffer over the vertex range, read once and kept until the data
    /// changes or is handed out (every instance of a source asks for it).
    CBox3<float> ComputeBoundingBox() override;
    void SetReconstructor(CReconstructor* reconstructor) override { m_reconstructor = reconstructor; }
    std::uint64_t GetManageredMemBytes() const override { return sizeof(CMeshSource); }

protected:
    /// Destroys the vertex data, then the index data.
    ~CMeshSource() override;

    /// A buffer of the vertex count of elements of the type, filled from count elements of
    /// data (zeroes after them), bound at the stream of the semantic (semantic index 0), which
    /// joins the declaration when it is new. Needs vertex data.
    void AddVertexBuffer(EnVertexElementSemantic semantic, EnVertexElementType type, const void* data,
                         unsigned int count);

private:
    /// A slice held by HoldBakedData.
    struct CBakedData;

    /// The vertex data, made with the count when there is none.
    void EnsureVertexData(unsigned int vertexCount);
    void CreateIndexData(EnIndexBit indexBit, const void* data, unsigned int count);
    /// The held slice becomes the source's data again.
    void TakeBakedData();
    /// New data replaces the old: the kept box and a held slice are dropped.
    void ForgetData();

    std::unique_ptr<CVertexBufferData> m_vertexData;
    std::unique_ptr<CIndexBufferData> m_indexData;
    std::unique_ptr<CBakedData> m_baked;
    CReconstructor* m_reconstructor = nullptr;
    CKeptBox m_box;
};

/// Geometry faceted at run time from a curve or surface, rebuilt by itself whenever its
/// buffers are gone. Holds a reference on the geometry; owns its vertex and index data.
class BRANNICK_API CGeometrySource : public CRenderSource
{
public:
    explicit CGeometrySource(unsigned int identity);

    /// Takes the geometry and facets it.
    void Intiliase(const CRefPtr<CGeometry>& geometry);

    CVertexBufferData* GetVertexData() override { return m_vertexData.get(); }
    CIndexBufferData* GetIndexData() override { return m_indexData.get(); }
    void ClearBuffer() override;
    bool IsSelfReconstructEnable() const override { return true; }
    void ReconstructFromBuffer(CVertexBufferData*, CIndexBufferData*) override { }
    /// Facets again when the vertex data is gone.
    void ReconstructBySelf() override;
    void Reconstruct() override { ExportData(); }
    /// The geometry's own box; empty without a geometry.
    CBox3<float> ComputeBoundingBox() override;
    std::uint64_t GetManageredMemBytes() const override { return sizeof(CGeometrySource); }

protected:
    /// Releases the geometry, then destroys the vertex and the index data.
    ~CGeometrySource() override;

    /// Facets the geometry (positions and normals in streams 0 and 1, 32-bit indices); a
    /// geometry that gives nothing leaves vertex data of count 0 and empty buffers.
    void ExportData();

private:
    CRefPtr<CGeometry> m_geometry;
    std::unique_ptr<CVertexBufferData> m_vertexData;
    std::unique_ptr<CIndexBufferData> m_indexData;
};

/// Numbers and registers render sources: identities 0, 1, 2 ... in creation order, one
/// reference held on every registered source. Made and owned by the render-system backend
/// (CRenderSystemFactory::GetRenderSourceManager), before its buffer managers go. Frame
/// thread; no locks.
class BRANNICK_API CRenderSourceManager
{
public:
    /// The selected render system's manager, asked on every call; null without a registry,
    /// a factory for the selected render system or a manager of the factory's.
    static CRenderSourceManager* GetInstancePtr();

    CRenderSourceManager() = default;
    CRenderSourceManager(const CRenderSourceManager&) = delete;
    CRenderSourceManager& operator=(const CRenderSourceManager&) = delete;
    /// Releases the registry's references.
    ~CRenderSourceManager() = default;

    /// A new empty source with the next identity, registered and referenced; use count 0.
    CRefPtr<CMeshSource> CreateMeshSource();
    CRefPtr<CGeometrySource> CreateGeometrySource();
    /// The registered source of the identity, or null.
    CRefPtr<CRenderSource> GetRenderSource(unsigned int identity) const;
    /// Drops the registry's entry when it holds this very source; a source of another
    /// manager or one already removed changes nothing. The caller's pointer stays.
    void RemoveRenderSource(const CRefPtr<CRenderSource>& source);

    /// The manager, one registry entry per source and the sources' own sizes.
    std::uint64_t GetManageredMemBytes() const;
    /// Writes the memory table (mesh and geometry sources, counts and kilobytes) and answers
    /// the registry's size plus the sources' own sizes, the table's total.
    std::uint64_t DumpMemoryInfo(std::wostream& out) const;

private:
    /// By identity; a million sources of a scene come and go without a tree's rebalancing.
    using Registry = std::unordered_map<unsigned int, CRefPtr<CRenderSource>>;

    template <class TSource>
    CRefPtr<TSource> Register();

    Registry m_registry;
    unsigned int m_nextIdentity = 0;
};

} // namespace kbe

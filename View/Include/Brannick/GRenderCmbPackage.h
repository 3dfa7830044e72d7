#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace kbe {

namespace bake {
class CBufferLocks;
} // namespace bake

class CCpsMultiIndexRenderCmbLinker;
class CGeometryDeclCollection;
class CRenderCmbLinker;
class CStreamRenderCmbLinker;
class CVertexBufferBinding;

/// A renderable that draws the merged geometry of many source renderables with one draw call.
/// The members are copied into the merged buffers with their world transforms baked in, so
/// the package draws with the identity; each member then views its slice of the merged buffers
/// through its linker and stays in the scene graph, and can leave the package again.
///
/// Counted: its collection holds it, and so does the visual node that places it in the combine
/// tree. The members are not counted: a member being destroyed leaves its package
/// (CRenderable's destructor). Frame thread.
class BRANNICK_API CRenderCmbPackage : public CRenderable
{
public:
    /// The box of the merged positions; empty without vertices.
    CBox3<float> ComputeBoundingBoxImpl() override;
    /// One draw of every merged vertex or index under the identity world matrix.
    void Render(CGraphicsDevice* device) override;
    /// Left as given: a package is drawn only through its own Render.
    void GetRenderOperation(CRenderOperation&) const override { }
    std::uint64_t GetManageredMemBytes() const override;
    bool IsRenderCmbPackage() const override { return true; }
    /// Whether the package draws its members one by one: set as such, or some member asked
    /// to be drawn apart.
    bool IsUnPackRendering() const override { return m_unpackRendering || !m_unpackRenderables.empty(); }

    /// Bakes every member into the merged buffers (address order), or in ascending priority
    /// order, the package taking the largest priority. Only a package whose members are all
    /// still waiting for their pack is packed.
    virtual void Pack() = 0;
    virtual void PackByPriority() = 0;
    /// Every member leaves (its own buffers restored when the manager says so) and is asked
    /// for again; then Clear.
    virtual void Unpack() = 0;
    void SetVBOFlag(bool vbo) { m_vbo = vbo; }
    bool GetVBOFlag() const { return m_vbo; }
    virtual void SetIsSpreadCompressedMultIndexRender(bool) { }
    /// Whether the package draws its multi-index members from one expanded vertex data, which
    /// a member then draws through its linker instead of expanding its own indices.
    virtual bool IsSpreadCompressedMultIndexRend() const { return false; }
    /// Hiding a member of a stream package unpacks the package, whose pieces span members.
    virtual bool IsStreamRenderCmbPackage() const { return false; }
    CGeometryDeclCollection* GetGeoDeclCollection() const { return m_collection; }

    void AddRenderable(CRenderable* renderable) { m_members.insert(renderable); }
    void RemoveRenderable(CRenderable* renderable) { m_members.erase(renderable); }
    void RequestUnpackRenderable(CRenderable* renderable) { m_unpackRenderables.insert(renderable); }
    void RemoveUnpackRenderable(CRenderable* renderable) { m_unpackRenderables.erase(renderable); }
    /// Copies the members into the set.
    void GetRenderCmbSet(std::set<CRenderable*>& members) const { members = m_members; }
    bool IsPacking() const { return !m_members.empty(); }
    void SetIsUnpackRendering(bool unpack) { m_unpackRendering = unpack; }
    /// A member being destroyed leaves: its linker goes, and the other members leave the
    /// package (which no longer matches its members) as on an unpack.
    virtual void ForgetMember(CRenderable* member);
    /// Empties the members and merged data, takes the package out of the current manager's
    /// tree and out of its collection, which may destroy it: the caller must not touch the
    /// package afterwards unless it holds a reference.
    void Clear();

    const CVertexBufferData* GetVertexBufferData() const { return &m_vertexData; }
    CVertexBufferData* GetVertexBufferData() { return &m_vertexData; }
    const CIndexBufferData* GetIndexBufferData() const { return &m_indexData; }
    std::uint64_t GetSumVertexNum() const { return m_sumVertexCount; }
    std::uint64_t GetSumIndexNum() const { return m_sumIndexCount; }
    void UpdateSumVertexNum(std::uint64_t count) { m_sumVertexCount = count; }
    void UpdateSumIndexNum(std::uint64_t count) { m_sumIndexCount = count; }

    /// Whether the semantic is moved by a baked transform (position, normal, tangent), and
    /// normalised afterwards (normal, tangent).
    static bool IsNeedTransform(EnVertexElementSemantic semantic);
    static bool IsNeedNormalize(EnVertexElementSemantic semantic);

protected:
    friend class CGeometryDeclCollection;

    explicit CRenderCmbPackage(CGeometryDeclCollection* collection = nullptr);
    /// Members still linked leave as on an unpack, without being asked for again.
    ~CRenderCmbPackage() override;

    /// Fresh merged buffers of the layout: one per buffer of the binding, main memory or GPU;
    /// the index buffer 16-bit while the vertices fit.
    void BuildVertexBuffer(std::uint64_t vertexCount, std::uint64_t indexCount, CVertexDeclaration* declaration,
                           CVertexBufferBinding* binding, bool useVBO);
    /// Copies one element (semantic and set) of count vertices of a member, from its vertex
    /// start, into the merged vertices at vertexStart, baking the member's absolute transform.
    /// An element the merged layout lacks, or holds in another type, is not copied.
    void PackVectorBuffer(CRenderable* renderable, std::uint64_t count, const CVertexBufferData& source,
                          std::uint64_t vertexStart, const CVertexElement& element);

    /// While it lives, the package's copies lock every buffer they read or write once, for the
    /// whole pack (members mostly share the buffers they are copied from), instead of once for
    /// every element of every member: what else locks those buffers (a member's box) must be
    /// read before or after it.
    class CPackScope
    {
    public:
        explicit CPackScope(CRenderCmbPackage& package);
        ~CPackScope();
        CPackScope(const CPackScope&) = delete;
        CPackScope& operator=(const CPackScope&) = delete;

    private:
        CRenderCmbPackage& m_package;
    };
    /// Every element of the member, then the member views the merged vertices.
    virtual void PackVertexBuffer(CRenderable* renderable, std::uint64_t count, const CVertexBufferData& source,
                                  std::uint64_t vertexStart) = 0;
    /// The member's indices, plus vertexStart, at indexStart of the merged index buffer (16-bit
    /// while the merged vertices fit, else 32-bit).
    virtual void PackIndexBuffer(CRenderable* renderable, const CIndexBufferData& source, std::uint64_t vertexStart,
                                 std::uint64_t indexStart) = 0;
    /// Takes a member whose indices name vertices it does not have out of the package, with a
    /// log line; its node is drawn apart, its data untouched.
    void Refuse(CRenderable* member);
    /// Lets every member linked to this package go (ReleaseMember). Empties the member set.
    void ReleaseMembers(bool ask);
    /// The member's linker runs OnUnPack and is destroyed; when ask is set a visible member is
    /// requested again and its node drawn apart.
    static void ReleaseMember(CRenderable* member, CRenderCmbLinker* linker, bool ask);

    std::set<CRenderable*> m_members;
    std::set<CRenderable*> m_unpackRenderables;
    CVertexBufferData m_vertexData;
    CIndexBufferData m_indexData;
    CGeometryDeclCollection* m_collection;
    bool m_unpackRendering = false;
    bool m_vbo = false;
    std::uint64_t m_sumVertexCount = 0;
    std::uint64_t m_sumIndexCount = 0;

    /// The locks of the pack under way (CPackScope), or null.
    bake::CBufferLocks* PackLocks() const;

private:
    struct CPackLocks;
    std::unique_ptr<CPackLocks> m_packLocks;
};

/// The package of primitive and multi-index renderables.
class BRANNICK_API CPrimRenderCmbPackage : public CRenderCmbPackage
{
public:
    explicit CPrimRenderCmbPackage(CGeometryDeclCollection* collection = nullptr) : CRenderCmbPackage(collection) { }

    void Pack() override;
    void PackByPriority() override;
    void Unpack() override;

protected:
    void PackVertexBuffer(CRenderable* renderable, std::uint64_t count, const CVertexBufferData& source,
                          std::uint64_t vertexStart) override;
    void PackIndexBuffer(CRenderable* renderable, const CIndexBufferData& source, std::uint64_t vertexStart,
                         std::uint64_t indexStart) override;

private:
    /// Packs the members in the order given, refusing those whose indices name vertices they do
    /// not have.
    void PackInOrder(const std::vector<CRenderable*>& candidates);
};

/// The package of compressed multi-index renderables, whose corners each pick a position (low
/// 16 bits of the index) and a normal (high 16 bits). Drawn unindexed, one vertex per corner:
/// in the spread form the corners are expanded once, at the pack, into the merged buffers
/// (with the members' transforms baked) and every member views its expanded slice; in the
/// compact form the members keep their data and every draw expands them all again into one
/// process-wide scratch buffer. Corners that name no element of their lists refuse the member,
/// which is then drawn apart.
class BRANNICK_API CCpsMultiIndexRenderCmbPackage : public CPrimRenderCmbPackage
{
public:
    explicit CCpsMultiIndexRenderCmbPackage(CGeometryDeclCollection* collection = nullptr)
        : CPrimRenderCmbPackage(collection)
    { }

    void Pack() override;
    void PackByPriority() override;
    void Render(CGraphicsDevice* device) override;
    CBox3<float> ComputeBoundingBoxImpl() override;
    std::uint64_t GetManageredMemBytes() const override;
    void SetIsSpreadCompressedMultIndexRender(bool spread) override { m_spread = spread; }
    bool IsSpreadCompressedMultIndexRend() const override { return m_spread; }
    /// Compact form: the vertices one draw expands.
    std::uint64_t GetExpandedVertexNum() const { return m_expandedVertexCount; }

    /// Frees the scratch buffer of the compact draws.
    static void FreeScratchData();

private:
    /// Points the member's linker at the lists and corners it packs from: its own, or a
    /// reference renderable's source's, rebuilt from the source's slice while the source is
    /// combined in a spread package (its own data then view that slice). False when the member
    /// shows no compressed multi-index mesh.
    static bool UpDateRenderCmbLinker(CCpsMultiIndexRenderCmbLinker* linker);
    void PackInOrder(const std::vector<CRenderable*>& members);
    /// Compact form: every member expanded, in ascending priority, at its node's placement
    /// into the scratch data; null when nothing was expanded.
    CVertexBufferData* ExpandMembers();

    bool m_spread = true;
    std::uint64_t m_expandedVertexCount = 0;
};

/// The package of pieces of stream renderables: the geometry between two state changes of
/// their command streams, under the state set those states make. A stream renderable can have
/// pieces in several packages; packed, the vertex bindings and index data its stream names
/// are rewired to the merged buffers, so the stream itself names the merged geometry.
/// Unpacking one package unpacks every package sharing a member with it.
class BRANNICK_API CStreamRenderCmbPackage : public CRenderCmbPackage
{
public:
    explicit CStreamRenderCmbPackage(CGeometryDeclCollection* collection = nullptr) : CRenderCmbPackage(collection) { }

    bool IsStreamRenderCmbPackage() const override { return true; }
    /// Merges the members' pieces held here in address order, or in ascending priority
    /// (taking the largest); nothing when the first member has no piece here.
    void Pack() override;
    void PackByPriority() override;
    /// Every member leaves, then every other package holding one of their pieces unpacks.
    void Unpack() override;
    /// A member being destroyed leaves every package holding one of its pieces, and those
    /// already built unpack (their merged buffers still hold its slice).
    void ForgetMember(CRenderable* member) override;
    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// Refreshes the binding, declaration and index data of the linker's records held here
    /// from the stream's pieces.
    void UpDateRenderCmbLinker(CStreamRenderCmbLinker* linker);
    /// Remembers every other package named by the linker's records.
    void UpdateCatenaRenderCmbPackage(const CStreamRenderCmbLinker* linker);
    void PackVertexBuffer(CRenderable* renderable, std::uint64_t count, const CVertexBufferData& source,
                          std::uint64_t vertexStart) override;
    /// As the primitive package, but the piece's index data is rewired only once all pieces
    /// are merged.
    void PackIndexBuffer(CRenderable* renderable, const CIndexBufferData& source, std::uint64_t vertexStart,
                         std::uint64_t indexStart) override;

private:
    void PackInOrder(const std::vector<CRenderable*>& members);

    std::set<CRefPtr<CStreamRenderCmbPackage>> m_chained;
};

} // namespace kbe

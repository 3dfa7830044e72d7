/*
 * Holds the vertices and indices of one renderable and turns caller arrays into hardware buffers.
 * Setters such as SetNormalArray first announce the edit through RenderCmbUnpack, which also drops
 * the cached box; WriteAttribute then picks one of two layouts, a single interleaved buffer or one
 * buffer per attribute whose layout grows and shrinks with what is set. The array getters read the
 * own data or, while the renderable is combined, the linker's. A second class uses the
 * multi-stream path to point buffers at arrays the caller keeps. Positions should be set first,
 * since they settle the vertex count and can replace the interleaved buffer.
 */
#include <Brannick/GPrimitiveRenderable.h>

#include "Resources/GBufferAccess.h"
#include "Resources/GVertexColourLayout.h"

#include <Brannick/GDefaultHardwareBuffer.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>
#include <cstring>

namespace kbe {

namespace {

constexpr EnBufferUsage c_usage = BU_STATIC_WRITE_ONLY;
// Bounds the search in CStreamAttributes, which otherwise runs until a set is missing.
constexpr std::uint16_t c_maxTextureSets = 16;

bool IsColour(EnVertexElementSemantic semantic)
{
    return semantic == VES_DIFFUSE || semantic == VES_SECONDARY_COLOUR;
}

/// Buffers may point at the caller's memory only where the engine stores what the caller
/// gives unchanged; elsewhere they copy it into main memory.
EnBufferType StorableType(EnBufferType type)
{
    // Where the copy is made, changes the caller later makes to its array stay unseen until the
    // array is set again.
    return type == BT_REFERENCED_MEMORY && !IsByteColourRenderSystem() ? BT_MAIN_MEMORY : type;
}

/// The element of that semantic value, or null.
const CVertexElement* FindBySemanticValue(const CVertexDeclaration& declaration, std::uint16_t value)
{
    // The value identifies semantic and set together: Relayout relies on texture set n having the
    // value VES_TEXTURE_COORDINATES + n.
    for (const CVertexElement& element : declaration.GetElements())
        if (element.GetSemanticValue() == value)
            return &element;
    return nullptr;
}

/// Which attributes a multi-stream layout has.
struct CStreamAttributes
{
    explicit CStreamAttributes(const CVertexDeclaration& declaration)
        : position(declaration.FindElementBySemantic(VES_POSITION, 0)),
          normal(declaration.FindElementBySemantic(VES_NORMAL, 0)),
          colour(declaration.FindElementBySemantic(VES_DIFFUSE, 0)),
          tangent(declaration.FindElementBySemantic(VES_TANGENT, 0))
    {
        // Counts sets from 0 up to the first gap: with sets 0 and 1 present and 2 absent the
        // result is 2, even if a set 3 exists.
        while (textureSets < c_maxTextureSets &&
               declaration.FindElementBySemantic(VES_TEXTURE_COORDINATES, textureSets))
            ++textureSets;
    }

    /// Whether the attribute is one a multi-stream layout can have; sets it present.
    bool Add(EnVertexElementSemantic semantic, std::uint16_t set)
    {
        switch (semantic) {
        case VES_POSITION:
            position = true;
            return true;
        case VES_NORMAL:
            normal = true;
            return true;
        case VES_DIFFUSE:
            colour = true;
            return true;
        case VES_TANGENT:
            tangent = true;
            return true;
        case VES_TEXTURE_COORDINATES:
            // The layout knows only a number of sets, so adding set 3 to a layout with one set
            // gives four; sets 1 and 2 then exist without a buffer.
            textureSets = std::max<std::uint16_t>(textureSets, std::uint16_t(set + 1));
            return true;
        default:
            return false;
        }
    }
    void Remove(EnVertexElementSemantic semantic, std::uint16_t set)
    {
        switch (semantic) {
        case VES_POSITION:
            position = false;
            break;
        case VES_NORMAL:
            normal = false;
            break;
        case VES_DIFFUSE:
            colour = false;
            break;
        case VES_TANGENT:
            tangent = false;
            break;
        case VES_TEXTURE_COORDINATES:
            // Only the number shrinks here; which set went away is told to Relayout through
            // removedSet. Removing set 0 of two leaves one set, the former set 1.
            if (set < textureSets)
                --textureSets;
            break;
        default:
            break;
        }
    }
    CVertexDeclaration* Declaration(CVertexDeclarationMananger& manager) const
    {
        return manager.GetOrCreateDeclarationMutilStream(position, normal, colour, tangent, textureSets);
    }

    bool position, normal, colour, tangent;
    std::uint16_t textureSets = 0;
};

/// Gives the vertex data the next multi-stream layout with a binding of its own in which
/// every buffer of the present one sits at the source of its attribute; the buffer of
/// removedSource is dropped, and the texture sets above removedSet move down one set.
void Relayout(CVertexBufferData& data, CVertexDeclaration& next, int removedSource = -1, int removedSet = -1)
{
    CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance();
    const CVertexDeclaration* present = data.GetVertexDeclaration();
    const CVertexBufferBinding* binding = data.GetVertexBufferBinding();
    if (!bindings || !present || !binding)
        return;
    // A new binding is filled because sources can shift between layouts; moving buffers within the
    // present one could overwrite a buffer before its turn comes.
    CVertexBufferBinding* rebound = bindings->CreateVertexBufferBinding();
    for (std::uint16_t source = 0; source < binding->GetBufferCount(); ++source) {
        const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(source);
        const VertexElementList elements = present->FindElementsBySource(source);
        if (!buffer || source == removedSource || elements.empty())
            continue;
        // A source carries one attribute in a multi-stream layout, so its first element stands for
        // the whole buffer.
        std::uint16_t value = elements.front().GetSemanticValue();
        // With sets 0, 1 and 2 and a removedSet of 0, the buffers of sets 1 and 2 take the values
        // of sets 0 and 1. The buffer of set 0 itself was skipped above by its source.
        if (removedSet >= 0 && value > VES_TEXTURE_COORDINATES + removedSet)
            --value;
        if (const CVertexElement* target = FindBySemanticValue(next, value))
            rebound->SetBinding(target->GetSource(), buffer);
    }
    data.SetVertexBufferBinding(rebound, false);
    bindings->DestoryVertexBufferBinding(rebound);
    data.SetVertexDeclaration(&next);
}

/// Copies count elements of size bytes, from source every sourceStride bytes to target
/// every targetStride bytes, through the buffer's writes: one per element for a pager
/// buffer, which counts them to know when it is complete; otherwise one lock.
void WriteStrided(CVertexBuffer& buffer, std::uint64_t targetOffset, std::uint64_t targetStride,
                  const unsigned char* source, std::uint64_t sourceStride, std::uint64_t size, std::uint64_t count)
{
    if (buffer.GetType() == BT_MEMORY_PAGER) {
        // With an offset of 12 and a stride of 24, element 2 lands at byte 60.
        for (std::uint64_t i = 0; i < count; ++i)
            buffer.WriteData(targetOffset + i * targetStride, size, source + i * sourceStride, false);
        return;
    }
    bool locked = false;
    // Read-write rather than discard, since an interleaved buffer also holds attributes that this
    // call leaves alone. When the buffer cannot be reached nothing is written, and the caller is
    // not told.
    unsigned char* target = AccessBuffer(buffer, LO_READ_WRITE, locked);
    if (target)
        for (std::uint64_t i = 0; i < count; ++i)
            std::memcpy(target + targetOffset + i * targetStride, source + i * sourceStride, size);
    ReleaseBuffer(buffer, locked);
}

/// Colours in the layout of the render system, when it is not CColor's own.
std::vector<std::uint32_t> StoredColours(const void* colours, unsigned count)
{
    // The array behind colours must hold at least count CColor values, as its length cannot be
    // checked here.
    std::vector<std::uint32_t> stored(count);
    const auto* given = static_cast<const CColor*>(colours);
    for (unsigned i = 0; i < count; ++i)
        stored[i] = ToVertexColour(given[i], false);
    return stored;
}

template <class T>
void ReadElements(CVertexBufferData* data, EnVertexElementSemantic semantic, std::uint16_t set, std::vector<T>& out)
{
    out.clear();
    CVertexDataIterator<T> elements(data, true, semantic, set);
    out.reserve(std::size_t(elements.GetCount()));
    while (elements.Next())
        out.push_back(elements.Value());
}

/// The array of a vector, null when it is empty, with at most count elements.
template <class T>
const T* Elements(const std::vector<T>& values, unsigned count, unsigned& taken)
{
    // For 100 positions and 60 normals, taken is 60. For no normals the pointer is null and taken
    // is 0, which the multi-stream writer treats as removing the attribute.
    taken = std::min<unsigned>(count, unsigned(values.size()));
    return values.empty() ? nullptr : values.data();
}

} // namespace

// ---- Construction and data objects ------------------------------------------------------------

CPrimitiveRenderable::CPrimitiveRenderable(int attributeBits, std::uint16_t textureSets, bool useVBO)
    : m_vertexData(std::make_unique<CVertexBufferData>(
          (attributeBits & PRA_POSITION) != 0, (attributeBits & PRA_NORMAL) != 0, (attributeBits & PRA_COLOR) != 0,
          (attributeBits & PRA_TANGENT) != 0, textureSets, true)),
      m_useVBO(useVBO)
{ }

CPrimitiveRenderable::CPrimitiveRenderable(bool useVBO)
    : m_vertexData(std::make_unique<CVertexBufferData>()), m_useVBO(useVBO)
{ }

CPrimitiveRenderable::~CPrimitiveRenderable()
{
    DestroyVertexAndIndexBufferData();
}

// Takes ownership of both objects; a null pointer drops the one held. The comparisons matter,
// because resetting a unique_ptr to the object it already owns would delete that object.
// Afterwards m_useVBO follows the type of the buffer at source 0 and is false when there is none.
void CPrimitiveRenderable::SetVertexIndexBufferData(CVertexBufferData* vertexData, CIndexBufferData* indexData)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    if (vertexData != m_vertexData.get())
        m_vertexData.reset(vertexData);
    if (indexData != m_indexData.get())
        m_indexData.reset(indexData);
    const CVertexBufferBinding* binding = m_vertexData ? m_vertexData->GetVertexBufferBinding() : nullptr;
    const CRefPtr<CVertexBuffer> first = binding ? binding->GetBuffer(0) : CRefPtr<CVertexBuffer>();
    m_useVBO = first && first->GetType() == BT_GPU_MEMORY;
    DirtyNodeBoundingBox();
}

// Empties the renderable but keeps the vertex data object and its declaration, so later setters
// still find a layout to write to. After DestroyVertexAndIndexBufferData they find none, and
// WriteAttribute does nothing.
void CPrimitiveRenderable::ClearVertexAndIndexData()
{
    RenderCmbUnpack(RCE_DATA_CLEARED);
    DeleteIndexData();
    if (m_vertexData) {
        if (CVertexBufferBinding* binding = m_vertexData->GetVertexBufferBinding())
            binding->RemoveAllBindings();
        m_vertexData->SetVertexCount(0);
        m_vertexData->SetVertexStartIndex(0);
    }
    DirtyNodeBoundingBox();
}

void CPrimitiveRenderable::DestroyVertexAndIndexBufferData()
{
    RenderCmbUnpack(RCE_DATA_CLEARED);
    DeleteIndexData();
    m_vertexData.reset();
}

// The object stays owned by the renderable. Since the caller may write through the pointer, the
// edit is announced and the cached box forgotten before it is handed out.
CVertexBufferData* CPrimitiveRenderable::GetVertexBufferData()
{
    RenderCmbUnpack(RCE_DATA_HANDED_OUT);
    return m_vertexData.get();
}

CIndexBufferData* CPrimitiveRenderable::GetIndexBufferData()
{
    RenderCmbUnpack(RCE_DATA_HANDED_OUT);
    return m_indexData.get();
}

// Created on first use; a null m_indexData is the normal state of a renderable without indices.
CIndexBufferData& CPrimitiveRenderable::IndexData()
{
    if (!m_indexData)
        m_indexData = std::make_unique<CIndexBufferData>();
    return *m_indexData;
}

void CPrimitiveRenderable::DeleteIndexData()
{
    m_indexData.reset();
}

// ---- Renderable answers -----------------------------------------------------------------------

void CPrimitiveRenderable::SetPriority(int priority)
{
    CRenderable::SetPriority(priority);
    const CVertexBufferBinding* binding = m_vertexData ? m_vertexData->GetVertexBufferBinding() : nullptr;
    if (!binding)
        return;
    // Only pager buffers get the new priority here; the attribute setters pass the current
    // priority on again when they fill a buffer.
    for (std::uint16_t source = 0; source < binding->GetBufferCount(); ++source)
        if (const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(source);
            buffer && buffer->GetType() == BT_MEMORY_PAGER)
            buffer->SetPriority(priority);
}

void CPrimitiveRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    operation.instanceCount = 1;
    // An index data object with a count of zero is treated as none, and the vertices are drawn in
    // sequence.
    const bool indexed = m_indexData && m_indexData->GetIndexCount() > 0;
    if (IsOnRenderCmbState()) {
        // Used without a check: the combined state presupposes a linker.
        CRenderCmbLinker* linker = GetRenderCmbLinker();
        operation.vertexData = linker->CloneSingletonVertexBufferData(false);
        operation.indexData = indexed ? linker->CloneSingletonIndexBuffferData(false) : nullptr;
    } else {
        operation.vertexData = m_vertexData.get();
        operation.indexData = indexed ? m_indexData.get() : nullptr;
    }
    operation.useIndexes = indexed;
    operation.srcRenderable = const_cast<CPrimitiveRenderable*>(this);
    operation.primitiveType = PrimitiveType();
}

CBox3<float> CPrimitiveRenderable::ComputeBoundingBoxImpl()
{
    // The linker's box answers while the renderable is combined or the linker is handing data
    // over. While InOnRenderCmbProcessing holds, the box is computed but not kept. Only past these
    // two cases is the cached m_box used.
    if (const CRenderCmbLinker* linker = GetRenderCmbLinker();
        IsOnRenderCmbState() || (linker && linker->IsHandingDataOver()))
        return linker->GetLocalBoundingBox();
    if (InOnRenderCmbProcessing())
        return CRenderable::ComputeBoundingBoxImpl();
    return m_box.Get([this](bool& keep) {
        // An invalid box is kept only for zero vertices. In the other case the next query computes
        // it again, so a buffer that was briefly locked does not leave the renderable without a
        // box for good.
        const CBox3<float> box = CRenderable::ComputeBoundingBoxImpl();
        // Vertices whose buffer could not be read (locked elsewhere) give no box to keep.
        keep = box.IsValid() || GetVertexCount() == 0;
        return box;
    });
}

void CPrimitiveRenderable::FixVertexLargeCoords(CVec3<double>& offset, bool& fixed)
{
    // The base call may move the vertices, so a box computed from the old coordinates must not
    // survive it.
    m_box.Forget();
    CRenderable::FixVertexLargeCoords(offset, fixed);
}

void CPrimitiveRenderable::RenderCmbUnpack(EnRenderCmbEditType type) const
{
    // These three kinds of edit can change positions, directly or through a pointer handed out;
    // for other kinds the box stays. The setters rely on this call to drop it, so a new edit type
    // that touches positions belongs in this list.
    if (type == RCE_GEOMETRY || type == RCE_DATA_CLEARED || type == RCE_DATA_HANDED_OUT)
        m_box.Forget();
    CRenderable::RenderCmbUnpack(type);
}

bool CPrimitiveRenderable::HasTangent() const
{
    // Answers from the layout alone: after ClearVertexAndIndexData the tangent element is still
    // declared although no buffer is bound.
    const CVertexDeclaration* declaration = m_vertexData ? m_vertexData->GetVertexDeclaration() : nullptr;
    return declaration && declaration->FindElementBySemantic(VES_TANGENT, 0);
}

std::uint64_t CPrimitiveRenderable::GetManageredMemBytes() const
{
    // The buffers are left out; GetVertexAndIndexDataSize counts those.
    return sizeof(CPrimitiveRenderable);
}

// ---- Setters ----------------------------------------------------------------------------------

void CPrimitiveRenderable::WriteAttribute(const void* elements, unsigned count, EnVertexElementSemantic semantic,
                                          std::uint16_t set)
{
    // The edit is not announced here: callers do that before the data changes. Data without a
    // declaration, or with one of neither stream type, is left as it is.
    const CVertexDeclaration* declaration = m_vertexData ? m_vertexData->GetVertexDeclaration() : nullptr;
    if (!declaration)
        return;
    if (declaration->GetDeclarationType() == CVertexDeclaration::DT_SINGLE_STREAM)
        SetVertexArraySingleStream(m_vertexData.get(), RequestedBufferType(), elements, count, semantic, set,
                                   Priority());
    else if (declaration->GetDeclarationType() == CVertexDeclaration::DT_MULTI_STREAM)
        SetVertexArrayMutilStream(m_vertexData.get(), RequestedBufferType(), elements, count, semantic, set,
                                  Priority());
}

// Null or zero positions empty the whole renderable, indices included, whereas the other attribute
// setters touch just their attribute. For positions that are written with dirtyNode false, marking
// the node's box is left to the caller; the renderable's own cached box is dropped either way.
void CPrimitiveRenderable::SetVertexArray(const CVec3<float>* positions, unsigned count, bool dirtyNode)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    if (!positions || count == 0) {
        ClearVertexAndIndexData();
        return;
    }
    // May be null for a renderable in no node; the dynamic_cast below then gives null as well, and
    // no offset is undone.
    CSceneNode* node = GetSceneNode();
    // The new positions are not re-based: a re-based node gives up its offset first (its
    // other renderables move back with it, its observers hear SNE_LARGE_COORDS_UNDONE), and is re-based
    // again from the new positions when next queued.
    if (dirtyNode)
        if (auto* visual = dynamic_cast<CVisualNode*>(node))
            visual->RemoveFixLargeCoords();
    WriteAttribute(positions, count, VES_POSITION, 0);
    if (!dirtyNode || !node)
        return;
    DirtyNodeBoundingBox();
}

// The data() of an empty vector may or may not be null; the count of zero is enough to make the
// call a clear.
void CPrimitiveRenderable::SetVertexArray(const std::vector<CVec3<float>>& positions, bool dirtyNode)
{
    SetVertexArray(positions.data(), unsigned(positions.size()), dirtyNode);
}

// What null or a zero count does depends on the layout: a multi-stream layout loses the attribute
// and its buffer, a single-stream one keeps the old values. The colour, tangent and texture
// setters share this behaviour.
void CPrimitiveRenderable::SetNormalArray(const CVec3<float>* normals, unsigned count)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    WriteAttribute(normals, count, VES_NORMAL, 0);
}

void CPrimitiveRenderable::SetNormalArray(const std::vector<CVec3<float>>& normals)
{
    SetNormalArray(normals.data(), unsigned(normals.size()));
}

void CPrimitiveRenderable::SetColorArray(const CColor* colours, unsigned count)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    WriteAttribute(colours, count, VES_DIFFUSE, 0);
}

void CPrimitiveRenderable::SetColorArray(const std::vector<CColor>& colours)
{
    SetColorArray(colours.data(), unsigned(colours.size()));
}

void CPrimitiveRenderable::SetTangentArray(const CVec3<float>* tangents, unsigned count)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    WriteAttribute(tangents, count, VES_TANGENT, 0);
}

void CPrimitiveRenderable::SetTangentArray(const std::vector<CVec3<float>>& tangents)
{
    SetTangentArray(tangents.data(), unsigned(tangents.size()));
}

// Removing a set from a multi-stream layout renumbers those above it: once set 0 is gone, the
// former set 1 is read and written as set 0.
void CPrimitiveRenderable::SetTextureArray(std::uint16_t set, const CVec2<float>* coordinates, unsigned count)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    WriteAttribute(coordinates, count, VES_TEXTURE_COORDINATES, set);
}

void CPrimitiveRenderable::SetTextureArray(std::uint16_t set, const std::vector<CVec2<float>>& coordinates)
{
    SetTextureArray(set, coordinates.data(), unsigned(coordinates.size()));
}

void CPrimitiveRenderable::SetIndexArray(const unsigned* indices, unsigned count, bool dirtyNode)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    // An empty list goes through here too, which clears the buffer and the count; the object
    // itself is deleted right after, so that m_indexData is null again.
    SetIndexArrayImpl(&IndexData(), RequestedBufferType(), indices, count, 0);
    if (!indices || count == 0)
        DeleteIndexData();
    if (dirtyNode)
        DirtyNodeBoundingBox();
}

void CPrimitiveRenderable::SetIndexArray(const std::vector<unsigned>& indices, bool dirtyNode)
{
    SetIndexArray(indices.data(), unsigned(indices.size()), dirtyNode);
}

void CPrimitiveRenderable::SetData(const unsigned* indices, unsigned indexCount, const CVec3<float>* positions,
                                   const CVec3<float>* normals, const CColor* colours,
                                   const CVec2<float>* textureCoordinates, const CVec3<float>* tangents,
                                   unsigned vertexCount)
{
    // Positions go first: in a single-stream layout a changed count replaces the one buffer, and
    // normals or colours written earlier would be lost with it. Indices go last because empty
    // positions would delete an index list set before them.
    SetVertexArray(positions, vertexCount, true);
    SetNormalArray(normals, vertexCount);
    SetColorArray(colours, vertexCount);
    SetTextureArray(0, textureCoordinates, vertexCount);
    SetTangentArray(tangents, vertexCount);
    SetIndexArray(indices, indexCount, true);
}

void CPrimitiveRenderable::SetData(const std::vector<unsigned>& indices, const std::vector<CVec3<float>>& positions,
                                   const std::vector<CVec3<float>>& normals, const std::vector<CColor>& colours,
                                   const std::vector<CVec2<float>>& textureCoordinates,
                                   const std::vector<CVec3<float>>& tangents)
{
    // An attribute vector shorter than the positions gives no more than it holds.
    const unsigned vertexCount = unsigned(positions.size());
    unsigned taken = 0;
    SetVertexArray(positions, true);
    const CVec3<float>* normalData = Elements(normals, vertexCount, taken);
    SetNormalArray(normalData, taken);
    const CColor* colourData = Elements(colours, vertexCount, taken);
    SetColorArray(colourData, taken);
    const CVec2<float>* coordinateData = Elements(textureCoordinates, vertexCount, taken);
    SetTextureArray(0, coordinateData, taken);
    const CVec3<float>* tangentData = Elements(tangents, vertexCount, taken);
    SetTangentArray(tangentData, taken);
    SetIndexArray(indices, true);
}

// Converts single-stream data to another single-stream layout and keeps the values of the
// attributes both have. Data in another kind of layout is left unchanged once it has buffers. If
// the new buffer cannot be made or the old one cannot be read, layout and binding stay as they
// were.
void CPrimitiveRenderable::ModifyVertexDeclaration(int attributeBits, std::uint16_t textureSets)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance();
    CVertexDeclaration* present = m_vertexData ? m_vertexData->GetVertexDeclaration() : nullptr;
    CVertexBufferBinding* binding = m_vertexData ? m_vertexData->GetVertexBufferBinding() : nullptr;
    if (!declarations || !m_vertexData)
        return;
    if (present && present->GetDeclarationType() != CVertexDeclaration::DT_SINGLE_STREAM && binding &&
        binding->GetBufferCount() > 0)
        return;
    CVertexDeclaration* next = declarations->GetOrCreateDeclarationSingleStream(
        (attributeBits & PRA_POSITION) != 0, (attributeBits & PRA_NORMAL) != 0, (attributeBits & PRA_COLOR) != 0,
        (attributeBits & PRA_TANGENT) != 0, textureSets);
    const CRefPtr<CVertexBuffer> old = binding ? binding->GetBuffer(0) : CRefPtr<CVertexBuffer>();
    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstancePtr();
    // With no buffer to convert, or with the same declaration returned by the manager, setting the
    // declaration is enough.
    if (!old || !present || next == present || !buffers) {
        m_vertexData->SetVertexDeclaration(next);
        return;
    }

    const std::uint64_t oldStride = old->GetElementSize();
    const std::uint64_t newStride = next->GetVertexSize(0);
    const std::uint64_t count = old->GetElementNum();
    const CRefPtr<CVertexBuffer> converted =
        buffers->CreateVertexBuffer(newStride, count, c_usage, RequestedBufferType(), false);
    bool oldLocked = false;
    const unsigned char* from = converted ? AccessBuffer(*old, LO_READ_ONLY, oldLocked) : nullptr;
    if (!from)
        return;
    // Going from a 24-byte vertex with the position at 0 and the normal at 12 to a 12-byte vertex
    // with the position alone, vertex 2 is copied from byte 48 to byte 24 and the normals find no
    // target. Attributes that are new to the layout are not written here.
    for (const CVertexElement& element : present->GetElements()) {
        const CVertexElement* target = FindBySemanticValue(*next, element.GetSemanticValue());
        if (!target || element.GetOffset() + target->GetSize() > oldStride)
            continue;
        WriteStrided(*converted, target->GetOffset(), newStride, from + element.GetOffset(), oldStride,
                     target->GetSize(), count);
        converted->SetPriority(Priority());
    }
    // Unlocked while old still holds a reference; RemoveAllBindings below gives up the binding's
    // own.
    ReleaseBuffer(*old, oldLocked);
    // Surviving positions are copied unchanged, so the node's box needs a refresh only when the
    // positions are gone.
    const bool positionsDropped =
        present->FindElementBySemantic(VES_POSITION, 0) && !next->FindElementBySemantic(VES_POSITION, 0);
    binding->RemoveAllBindings();
    binding->SetBinding(0, converted);
    m_vertexData->SetVertexDeclaration(next);
    if (positionsDropped)
        DirtyNodeBoundingBox();
}

// ---- Buffer writes ----------------------------------------------------------------------------

void CPrimitiveRenderable::SetVertexArraySingleStream(CVertexBufferData* data, EnBufferType type, const void* elements,
                                                      unsigned count, EnVertexElementSemantic semantic,
                                                      std::uint16_t set, int priority)
{
    // Null or empty input changes nothing here, unlike in the multi-stream version: taking an
    // attribute out of an interleaved buffer needs a new layout, which is the work of
    // ModifyVertexDeclaration.
    CVertexDeclaration* declaration = data ? data->GetVertexDeclaration() : nullptr;
    CVertexBufferBinding* binding = data ? data->GetVertexBufferBinding() : nullptr;
    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstancePtr();
    if (!declaration || !binding || !buffers || !elements || count == 0)
        return;
    // Nothing is written for an attribute the layout lacks.
    const CVertexElement* element = declaration->FindElementBySemantic(semantic, set);
    if (!element)
        return;
    const std::uint64_t vertexSize = declaration->GetVertexSize(0);
    CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(0);
    // Once a buffer exists, only positions can resize it, and doing so drops the other attributes
    // in it: 120 positions over a buffer of 100 vertices start a new buffer whose normals must be
    // set again. While there is no buffer, whichever attribute comes first creates it and sets the
    // vertex count.
    if (!buffer || (semantic == VES_POSITION && buffer->GetElementNum() != count)) {
        binding->RemoveAllBindings();
        buffer = buffers->CreateVertexBuffer(vertexSize, count, c_usage, type, false);
        binding->SetBinding(0, buffer);
        data->SetVertexCount(buffer ? count : 0);
        if (!buffer)
            return;
    }
    const std::uint64_t size = element->GetSize();
    if (element->GetOffset() + size > buffer->GetElementSize())
        return;
    // Against a buffer of 100 vertices, 120 normals are cut to 100, and 80 normals leave the last
    // 20 vertices as they were.
    const std::uint64_t written = std::min<std::uint64_t>(count, buffer->GetElementNum());
    // Declared outside the branch below because source may point into it until WriteStrided
    // returns.
    std::vector<std::uint32_t> stored;
    const auto* source = static_cast<const unsigned char*>(elements);
    if (IsColour(semantic) && !IsByteColourRenderSystem()) {
        stored = StoredColours(elements, unsigned(written));
        source = reinterpret_cast<const unsigned char*>(stored.data());
    }
    // The source array is tightly packed, so its stride is the element size, while the target
    // steps by whole vertices.
    WriteStrided(*buffer, element->GetOffset(), buffer->GetElementSize(), source, size, size, written);
    buffer->SetPriority(priority);
}

void CPrimitiveRenderable::SetVertexArrayMutilStream(CVertexBufferData* data, EnBufferType type, const void* elements,
                                                     unsigned count, EnVertexElementSemantic semantic,
                                                     std::uint16_t set, int priority)
{
    CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance();
    CVertexDeclaration* declaration = data ? data->GetVertexDeclaration() : nullptr;
    if (!declarations || !declaration || !data->GetVertexBufferBinding())
        return;
    const CVertexElement* element = declaration->FindElementBySemantic(semantic, set);

    // Null elements remove the attribute together with its stream. A zero count does so too,
    // except for referenced memory, where the per-vertex setters pass the present vertex count and
    // that may still be zero.
    if (!elements || (count == 0 && type != BT_REFERENCED_MEMORY)) {
        if (!element)
            return;
        CStreamAttributes attributes(*declaration);
        attributes.Remove(semantic, set);
        // The set is passed only for texture coordinates, so that higher sets move down; for other
        // semantics -1 switches the renumbering off.
        Relayout(*data, *attributes.Declaration(*declarations), element->GetSource(),
                 semantic == VES_TEXTURE_COORDINATES ? set : -1);
        return;
    }
    if (!element) {
        CStreamAttributes attributes(*declaration);
        if (!attributes.Add(semantic, set))
            return;
        // Declarations come from the manager by their attributes, so the layout is exchanged
        // rather than edited. The element is then looked up in the new layout, because its source
        // is valid only there.
        CVertexDeclaration* next = attributes.Declaration(*declarations);
        Relayout(*data, *next);
        element = next->FindElementBySemantic(semantic, set);
        if (!element)
            return;
    }

    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstancePtr();
    // Fetched after Relayout, which gives the data another binding; a pointer taken earlier would
    // be out of date.
    CVertexBufferBinding* binding = data->GetVertexBufferBinding();
    if (!buffers || !binding)
        return;
    type = StorableType(type);
    CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(element->GetSource());
    // A buffer over the caller's memory is only reused to point elsewhere, never written.
    const bool reusable = buffer && buffer->GetElementNum() == count &&
        (buffer->GetType() == BT_REFERENCED_MEMORY) == (type == BT_REFERENCED_MEMORY);
    // A changed count, or a change between a copied and a referenced array, needs a new buffer.
    // Its elements have the default type of the semantic, not the type of whatever was bound
    // before.
    if (!reusable) {
        buffer = buffers->CreateVertexBuffer(CVertexElement::GetTypeSize(GetDefaultTypeBySemantic(semantic)), count,
                                             c_usage, type, false);
        binding->SetBinding(element->GetSource(), buffer);
        if (!buffer)
            return;
    }
    if (type == BT_REFERENCED_MEMORY) {
        // The constness is cast away only to fit the setter. The array stays the caller's and has
        // to outlive its use by the buffer.
        if (auto* referenced = dynamic_cast<CDefaultRefVertexBuffer*>(buffer.get()))
            referenced->SetReferencedData(const_cast<void*>(elements));
    } else {
        if (IsColour(semantic) && !IsByteColourRenderSystem())
            buffer->WriteData(StoredColours(elements, count).data());
        else
            buffer->WriteData(elements);
        buffer->SetPriority(priority);
    }
    // Other attributes leave the count alone, so a shorter or longer one does not change how many
    // vertices are drawn.
    if (semantic == VES_POSITION)
        data->SetVertexCount(count);
}

// Makes a new 32-bit buffer on each successful call instead of rewriting the old one. Null or
// empty input and a failed creation end alike, with no buffer and a count of zero.
void CPrimitiveRenderable::SetIndexArrayImpl(CIndexBufferData* data, EnBufferType type, const unsigned* indices,
                                             unsigned count, int priority)
{
    if (!data)
        return;
    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstancePtr();
    type = StorableType(type);
    CRefPtr<CIndexBuffer> buffer;
    if (indices && count > 0 && buffers)
        buffer = buffers->CreateIndexBuffer(IB_32BIT, count, c_usage, type, false);
    if (!buffer) {
        data->SetIndexBuffer({});
        data->SetIndexCount(0);
        return;
    }
    if (type == BT_REFERENCED_MEMORY) {
        if (auto* referenced = dynamic_cast<CDefaultRefIndexBuffer*>(buffer.get()))
            referenced->SetReferencedData(const_cast<unsigned*>(indices));
    } else {
        buffer->WriteData(indices);
        buffer->SetPriority(priority);
    }
    // The data switches over once the new buffer has its content. The start goes back to 0, as an
    // offset into the former list means nothing in this one.
    data->SetIndexCount(count);
    data->SetStartIndex(0);
    data->SetIndexBuffer(buffer);
}

// ---- Getters ----------------------------------------------------------------------------------

CVertexBufferData* CPrimitiveRenderable::ReadVertexData() const
{
    // The array getters go through here, so reading neither announces an edit nor drops the cached
    // box.
    return IsOnRenderCmbState() ? GetRenderCmbLinker()->CloneSingletonVertexBufferData(true) : m_vertexData.get();
}

void CPrimitiveRenderable::GetVertexArray(std::vector<CVec3<float>>& positions) const
{
    ReadElements(ReadVertexData(), VES_POSITION, 0, positions);
}

void CPrimitiveRenderable::GetNormalArray(std::vector<CVec3<float>>& normals) const
{
    ReadElements(ReadVertexData(), VES_NORMAL, 0, normals);
}

void CPrimitiveRenderable::GetTangentArray(std::vector<CVec3<float>>& tangents) const
{
    ReadElements(ReadVertexData(), VES_TANGENT, 0, tangents);
}

void CPrimitiveRenderable::GetTextureArray(std::uint16_t set, std::vector<CVec2<float>>& coordinates) const
{
    ReadElements(ReadVertexData(), VES_TEXTURE_COORDINATES, set, coordinates);
}

void CPrimitiveRenderable::GetColorArray(std::vector<CColor>& colours) const
{
    colours.clear();
    CVertexColorIterator iterator(ReadVertexData(), true, true);
    colours.reserve(iterator.GetVertexCount());
    for (CColor colour; iterator.ReadNext(colour);)
        colours.push_back(colour);
}

// Replaces the content of the vector, which stays empty when there are no indices, the buffer
// cannot be read or its widths disagree. 16-bit indices are widened to unsigned.
void CPrimitiveRenderable::GetIndexArray(std::vector<unsigned>& indices) const
{
    indices.clear();
    if (!m_indexData || m_indexData->GetIndexCount() == 0)
        return;
    const CIndexBufferData* data =
        IsOnRenderCmbState() ? GetRenderCmbLinker()->CloneSingletonIndexBuffferData(true) : m_indexData.get();
    CIndexBuffer* buffer = data ? data->GetIndexBuffer().get() : nullptr;
    if (!buffer)
        return;
    const std::uint64_t width = CIndexBuffer::ToSize(buffer->GetIndexBit());
    const std::uint64_t start = data->GetStartIndex();
    // A start beyond the last element would make the unsigned subtraction below wrap round to a
    // huge count.
    if (width == 0 || width != buffer->GetElementSize() || start >= buffer->GetElementNum())
        return;
    // With 30 indices in the buffer, a start of 20 and an index count of 15, the result has 10.
    const std::uint64_t count = std::min<std::uint64_t>(data->GetIndexCount(), buffer->GetElementNum() - start);
    bool locked = false;
    const unsigned char* bytes = AccessBuffer(*buffer, LO_READ_ONLY, locked);
    if (bytes) {
        indices.resize(std::size_t(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const unsigned char* at = bytes + (start + i) * width;
            if (width == sizeof(std::uint16_t)) {
                std::uint16_t value;
                // memcpy asks for no alignment of the address, which a cast to a wider pointer
                // would.
                std::memcpy(&value, at, sizeof value);
                indices[i] = value;
            } else {
                std::memcpy(&indices[i], at, sizeof(std::uint32_t));
            }
        }
    }
    ReleaseBuffer(*buffer, locked);
}

CIndexBuffer* CPrimitiveRenderable::GetIndexBuffer() const
{
    if (!m_indexData)
        return nullptr;
    // The buffer can be written through the returned pointer although this method is const, so it
    // counts as handing data out.
    RenderCmbUnpack(RCE_DATA_HANDED_OUT);
    return m_indexData->GetIndexBuffer().get();
}

std::uint16_t CPrimitiveRenderable::GetTextureCoordinateCount() const
{
    const CVertexDeclaration* declaration = m_vertexData ? m_vertexData->GetVertexDeclaration() : nullptr;
    // The next free set number equals the number of sets as long as they run from 0 without gaps.
    return declaration ? declaration->GetNextFreeTextureCoordinate() : 0;
}

std::uint64_t CPrimitiveRenderable::GetVertexAndIndexDataSize() const
{
    const CVertexBufferBinding* binding = m_vertexData ? m_vertexData->GetVertexBufferBinding() : nullptr;
    // Without vertex data the answer is 0, even if there are indices.
    if (!m_vertexData)
        return 0;
    std::uint64_t bytes = 0;
    if (binding)
        for (std::uint16_t source = 0; source < binding->GetBufferCount(); ++source)
            if (const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(source))
                bytes += buffer->GetBufferSize();
    if (m_indexData && m_indexData->GetIndexBuffer())
        bytes += m_indexData->GetIndexBuffer()->GetBufferSize();
    return bytes;
}

CVertexColorIterator CPrimitiveRenderable::GetVertexColorIterator(bool readOnly)
{
    return CVertexColorIterator(m_vertexData.get(), readOnly, true);
}

// In a single-stream layout any attribute present resolves to the same buffer, so a caller still
// needs the element's offset to reach its values.
CRefPtr<CVertexBuffer> CPrimitiveRenderable::GetVertexBufferImpl(CVertexBufferData* data,
                                                                 EnVertexElementSemantic semantic, std::uint16_t set)
{
    const CVertexDeclaration* declaration = data ? data->GetVertexDeclaration() : nullptr;
    const CVertexBufferBinding* binding = data ? data->GetVertexBufferBinding() : nullptr;
    const CVertexElement* element = declaration ? declaration->FindElementBySemantic(semantic, set) : nullptr;
    return element && binding ? binding->GetBuffer(element->GetSource()) : CRefPtr<CVertexBuffer>();
}

EnVertexElementType CPrimitiveRenderable::GetDefaultTypeBySemantic(EnVertexElementSemantic semantic)
{
    // These types fix the element size of the multi-stream buffers and of the shared multi-index
    // expansion. Arrays given to the multi-stream setters must be packed to match: three floats
    // per position, normal or tangent, two per texture coordinate.
    switch (semantic) {
    case VES_DIFFUSE:
    case VES_SECONDARY_COLOUR:
        return CVertexElement::GetDefaultColorVertexElementType();
    case VES_TEXTURE_COORDINATES:
        return VET_FLOAT2;
    default:
        return VET_FLOAT3;
    }
}

// ---- Caller-array renderable ------------------------------------------------------------------

void CPrimitiveRefRenderable::SetReferencedAttribute(const void* elements, unsigned count,
                                                     EnVertexElementSemantic semantic)
{
    // Goes straight to the multi-stream writer, and texture coordinates always mean set 0. Where
    // buffers may refer to the caller's memory, the array must hold count elements and stay alive
    // for as long as it is bound.
    SetVertexArrayMutilStream(m_vertexData.get(), BT_REFERENCED_MEMORY, elements, count, semantic, 0, 0);
}

const void* CPrimitiveRefRenderable::ReferencedAttribute(EnVertexElementSemantic semantic)
{
    // Depending on StorableType the buffer lies over the caller's array or over a copy, so the
    // result need not equal the pointer that was set.
    RenderCmbUnpack(RCE_DATA_HANDED_OUT);
    const CRefPtr<CVertexBuffer> buffer = GetVertexBufferImpl(m_vertexData.get(), semantic, 0);
    return buffer ? buffer->GetDataPtr() : nullptr;
}

// Null or a count below one is ignored and the earlier positions stay, whereas SetVertexArray
// would clear everything.
void CPrimitiveRefRenderable::SetPositions(float* positions, int count)
{
    if (!positions || count <= 0)
        return;
    RenderCmbUnpack(RCE_GEOMETRY);
    SetReferencedAttribute(positions, unsigned(count), VES_POSITION);
    DirtyNodeBoundingBox();
}

// Swaps in another array of the same length: the present vertex count is taken for it, so the
// first call has to be the one with a count.
void CPrimitiveRefRenderable::SetPositions(float* positions)
{
    if (!positions || !m_vertexData || m_vertexData->GetVertexCount() == 0)
        return;
    RenderCmbUnpack(RCE_GEOMETRY);
    SetReferencedAttribute(positions, m_vertexData->GetVertexCount(), VES_POSITION);
    DirtyNodeBoundingBox();
}

// The per-vertex arrays cover the vertices: a draw reads as many of them as of the positions.
void CPrimitiveRefRenderable::SetNormals(float* normals)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    // Null normals remove the attribute from the layout.
    SetReferencedAttribute(normals, m_vertexData ? m_vertexData->GetVertexCount() : 0, VES_NORMAL);
}

void CPrimitiveRefRenderable::SetColors(int* colours)
{
    // The ints are passed on untyped; where a conversion is needed, StoredColours reads them as
    // CColor values.
    SetReferencedAttribute(colours, m_vertexData ? m_vertexData->GetVertexCount() : 0, VES_DIFFUSE);
}

void CPrimitiveRefRenderable::SetTextcoords(float* coordinates)
{
    SetReferencedAttribute(coordinates, m_vertexData ? m_vertexData->GetVertexCount() : 0, VES_TEXTURE_COORDINATES);
}

void CPrimitiveRefRenderable::SetIndexes(unsigned* indices, int count)
{
    RenderCmbUnpack(RCE_GEOMETRY);
    // The sign is tested before the cast, since -1 as unsigned would ask for 4294967295 indices.
    SetIndexArrayImpl(&IndexData(), BT_REFERENCED_MEMORY, indices, count > 0 ? unsigned(count) : 0u, Priority());
    if (!indices || count <= 0)
        DeleteIndexData();
    DirtyNodeBoundingBox();
}

// Null removes the indices. Any other array takes the place of the present one with the same
// count, and is ignored when there is no count to go by.
void CPrimitiveRefRenderable::SetIndexes(unsigned* indices)
{
    if (indices && (!m_indexData || m_indexData->GetIndexCount() == 0))
        return;
    RenderCmbUnpack(RCE_GEOMETRY);
    if (indices)
        SetIndexArrayImpl(m_indexData.get(), BT_REFERENCED_MEMORY, indices, m_indexData->GetIndexCount(), Priority());
    else
        DeleteIndexData();
    DirtyNodeBoundingBox();
}

// Null when the layout has no positions or no buffer is bound for them; the other attribute
// getters behave alike.
const float* CPrimitiveRefRenderable::GetPositions()
{
    return static_cast<const float*>(ReferencedAttribute(VES_POSITION));
}

const float* CPrimitiveRefRenderable::GetNormals()
{
    return static_cast<const float*>(ReferencedAttribute(VES_NORMAL));
}

const float* CPrimitiveRefRenderable::GetTexcoords()
{
    return static_cast<const float*>(ReferencedAttribute(VES_TEXTURE_COORDINATES));
}

const int* CPrimitiveRefRenderable::GetColors()
{
    return static_cast<const int*>(ReferencedAttribute(VES_DIFFUSE));
}

const unsigned* CPrimitiveRefRenderable::GetIndexes()
{
    RenderCmbUnpack(RCE_DATA_HANDED_OUT);
    const CIndexBuffer* buffer = m_indexData ? m_indexData->GetIndexBuffer().get() : nullptr;
    // The cast relies on 32-bit indices, the one width SetIndexArrayImpl creates.
    return buffer ? static_cast<const unsigned*>(const_cast<CIndexBuffer*>(buffer)->GetDataPtr()) : nullptr;
}

} // namespace kbe

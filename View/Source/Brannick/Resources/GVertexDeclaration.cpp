/*
 * Describes how a vertex is laid out across streams and caches the descriptions, so that equal
 * layouts can share one object. An element joins semantic and texture index in one number, which
 * lookup, sorting and hashing work on. The manager builds a standard layout as an element list,
 * hashes the list to a key, then compares full lists among the declarations under that key before
 * it makes a new one. Declarations from CreateVertexDeclaration and the GetOrCreate functions stay
 * in the manager's containers and are deleted with it.
 */
#include <Brannick/GVertexDeclaration.h>

#include "Resources/GVertexColourLayout.h"

#include <Brannick/GRenderSystemManager.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe {

namespace {

// Texture coordinate set n is stored as this value plus n, so the range tests below hold only
// while VES_TEXTURE_COORDINATES is the highest semantic value.
constexpr std::uint16_t c_textureCoordinateValue = VES_TEXTURE_COORDINATES;

} // namespace

CVertexElement::CVertexElement(std::uint16_t source, std::uint64_t offset, EnVertexElementType type,
                               EnVertexElementSemantic semantic, std::uint16_t index)
    : m_source(source), m_offset(offset), m_type(type),
      m_semanticValue(semantic == VES_TEXTURE_COORDINATES ? std::uint16_t(c_textureCoordinateValue + index)
                                                          : std::uint16_t(semantic))
{ }

EnVertexElementSemantic CVertexElement::GetSemantic() const
{
    return m_semanticValue >= c_textureCoordinateValue ? VES_TEXTURE_COORDINATES
                                                       : EnVertexElementSemantic(m_semanticValue);
}

// Bytes one element takes in a vertex. StandardLayout adds these up to find offsets, so a new type
// needs its case here: a type not listed gives 0, and the next element would overlap it.
std::uint64_t CVertexElement::GetTypeSize(EnVertexElementType type)
{
    switch (type) {
    case VET_FLOAT1:
    case VET_COLOUR:
    case VET_SHORT2:
    case VET_UBYTE4:
    case VET_COLOUR_ARGB:
    case VET_COLOUR_ABGR:
        return 4;
    case VET_FLOAT2:
    case VET_SHORT4:
        return 8;
    case VET_FLOAT3:
        return 12;
    case VET_FLOAT4:
        return 16;
    case VET_SHORT1:
        return 2;
    case VET_SHORT3:
        return 6;
    }
    return 0;
}

// Components per element, not bytes: a packed colour is one component while VET_UBYTE4 is four,
// though both take 4 bytes. An unlisted type throws here, whereas GetTypeSize returns 0.
std::uint16_t CVertexElement::GetTypeCount(EnVertexElementType type)
{
    switch (type) {
    case VET_FLOAT1:
    case VET_COLOUR:
    case VET_SHORT1:
    case VET_COLOUR_ARGB:
    case VET_COLOUR_ABGR:
        return 1;
    case VET_FLOAT2:
    case VET_SHORT2:
        return 2;
    case VET_FLOAT3:
    case VET_SHORT3:
        return 3;
    case VET_FLOAT4:
    case VET_SHORT4:
    case VET_UBYTE4:
        return 4;
    }
    KBE_THROW(L"Invalid type");
}

EnVertexElementType CVertexElement::GetBestColourVertexElementType()
{
    return IsByteColourRenderSystem() ? VET_COLOUR_ABGR : VET_COLOUR_ARGB;
}

// Differs from the best colour type only for byte-colour render systems, where the colour is four
// separate bytes rather than VET_COLOUR_ABGR. Both results take 4 bytes, so the offsets in
// StandardLayout do not depend on the render system.
EnVertexElementType CVertexElement::GetDefaultColorVertexElementType()
{
    return IsByteColourRenderSystem() ? VET_UBYTE4 : VET_COLOUR_ARGB;
}

// FindShared compares whole element lists through this, so a field added to the element must be
// compared here too, or different layouts would share one declaration.
bool CVertexElement::operator==(const CVertexElement& other) const
{
    return m_type == other.m_type && m_semanticValue == other.m_semanticValue && m_offset == other.m_offset &&
        m_source == other.m_source;
}

bool VertexElementLess(const CVertexElement& a, const CVertexElement& b)
{
    return a.GetSemanticValue() < b.GetSemanticValue();
}

CVertexDeclaration::~CVertexDeclaration() = default;

void CVertexDeclaration::CheckPosition(std::uint16_t position) const
{
    if (position >= m_elements.size())
        KBE_THROW(L"Vertex element position " + std::to_wstring(position) + L" is beyond the " +
                  std::to_wstring(m_elements.size()) + L" elements of the declaration.");
}

const CVertexElement& CVertexDeclaration::AddElement(std::uint16_t source, std::uint64_t offset,
                                                     EnVertexElementType type, EnVertexElementSemantic semantic,
                                                     std::uint16_t index)
{
    // VET_COLOUR serves as a placeholder here and is replaced by the packed order of the current
    // render system, so the stored element may report a type other than the one passed in.
    if (type == VET_COLOUR)
        type = CVertexElement::GetBestColourVertexElementType();
    return m_elements.emplace_back(source, offset, type, semantic, index);
}

// Takes the element as it is, VET_COLOUR included. GetOrCreateShared relies on that: the stored
// list must equal the requested one, or the next request would miss it and make another
// declaration.
const CVertexElement& CVertexDeclaration::AddElement(const CVertexElement& element)
{
    return m_elements.emplace_back(element);
}

const CVertexElement& CVertexDeclaration::InsertElement(std::uint16_t position, std::uint16_t source,
                                                        std::uint64_t offset, EnVertexElementType type,
                                                        EnVertexElementSemantic semantic, std::uint16_t index)
{
    // A position past the end appends instead of throwing, unlike ModifyElement and RemoveElement.
    if (position >= m_elements.size())
        return AddElement(source, offset, type, semantic, index);
    return *m_elements.emplace(m_elements.begin() + position, source, offset, type, semantic, index);
}

void CVertexDeclaration::RemoveElement(EnVertexElementSemantic semantic, std::uint16_t index)
{
    const auto found = std::find_if(m_elements.begin(), m_elements.end(), [&](const CVertexElement& e) {
        return e.GetSemantic() == semantic && e.GetIndex() == index;
    });
    if (found != m_elements.end())
        m_elements.erase(found);
}

void CVertexDeclaration::RemoveElement(std::uint16_t position)
{
    CheckPosition(position);
    m_elements.erase(m_elements.begin() + position);
}

void CVertexDeclaration::RemoveAllElements()
{
    m_elements.clear();
}

void CVertexDeclaration::ModifyElement(std::uint16_t position, std::uint16_t source, std::uint64_t offset,
                                       EnVertexElementType type, EnVertexElementSemantic semantic, std::uint16_t index)
{
    CheckPosition(position);
    m_elements[position] = CVertexElement(source, offset, type, semantic, index);
}

// Compares the encoded value, so the index matters only for texture coordinates. The pointer
// refers into m_elements and can dangle once elements are added or removed; null means no match.
const CVertexElement* CVertexDeclaration::FindElementBySemantic(EnVertexElementSemantic semantic,
                                                                std::uint16_t index) const
{
    const std::uint16_t value =
        semantic == VES_TEXTURE_COORDINATES ? std::uint16_t(c_textureCoordinateValue + index) : std::uint16_t(semantic);
    for (const CVertexElement& e : m_elements)
        if (e.GetSemanticValue() == value)
            return &e;
    return nullptr;
}

VertexElementList CVertexDeclaration::FindElementsBySource(std::uint16_t source) const
{
    VertexElementList found;
    std::copy_if(m_elements.begin(), m_elements.end(), std::back_inserter(found),
                 [source](const CVertexElement& e) { return e.GetSource() == source; });
    return found;
}

const CVertexElement& CVertexDeclaration::GetElement(std::uint16_t position) const
{
    CheckPosition(position);
    return m_elements[position];
}

// Adds up sizes and ignores offsets, so padding between elements is not part of the result. A
// stream with no elements gives 0.
std::uint64_t CVertexDeclaration::GetVertexSize(std::uint16_t source) const
{
    std::uint64_t size = 0;
    for (const CVertexElement& e : m_elements)
        if (e.GetSource() == source)
            size += e.GetSize();
    return size;
}

std::uint16_t CVertexDeclaration::GetMaxSource() const
{
    std::uint16_t highest = 0;
    for (const CVertexElement& e : m_elements)
        highest = std::max(highest, e.GetSource());
    return highest;
}

std::uint16_t CVertexDeclaration::GetNextFreeTextureCoordinate() const
{
    return std::uint16_t(std::count_if(m_elements.begin(), m_elements.end(), [](const CVertexElement& e) {
        return e.GetSemanticValue() >= c_textureCoordinateValue;
    }));
}

void CVertexDeclaration::Sort()
{
    // Stable, so elements with the same semantic keep their order; texture coordinates come last,
    // in ascending index.
    std::stable_sort(m_elements.begin(), m_elements.end(), VertexElementLess);
}

// The copy is registered with the manager of the selected render system, which deletes it in
// DestroyAllDeclarations at the latest. Without a manager the result is null.
CVertexDeclaration* CVertexDeclaration::Clone() const
{
    CVertexDeclarationMananger* manager = CVertexDeclarationMananger::GetInstance();
    if (!manager)
        return nullptr;
    CVertexDeclaration* clone = manager->CreateVertexDeclaration();
    for (const CVertexElement& e : m_elements)
        clone->AddElement(e.GetSource(), e.GetOffset(), e.GetType(), e.GetSemantic(), e.GetIndex());
    return clone;
}

std::uint64_t CVertexDeclaration::GetManageredMemBytes() const
{
    return sizeof(CVertexDeclaration) + m_elements.size() * sizeof(CVertexElement);
}

CVertexDeclarationMananger* CVertexDeclarationMananger::GetInstance()
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetVertexDeclarationManager() : nullptr;
}

// Start bit of each semantic's type in the hash key, four bits apart up to the texture
// coordinates, which begin at bit 24. Type values wider than four bits would overlap their
// neighbours; that costs extra comparisons but gives no wrong match, as FindShared checks the
// elements.
CVertexDeclarationMananger::CVertexDeclarationMananger()
    : m_keyShifts{{VES_POSITION, 0},
                  {VES_NORMAL, 4},
                  {VES_DIFFUSE, 8},
                  {VES_SECONDARY_COLOUR, 12},
                  {5, 16},
                  {VES_TANGENT, 20},
                  {VES_TEXTURE_COORDINATES, 24}}
{ }

CVertexDeclarationMananger::~CVertexDeclarationMananger()
{
    DestroyAllDeclarations();
}

CVertexDeclaration* CVertexDeclarationMananger::CreateVertexDeclarationImpl()
{
    return new CVertexDeclaration;
}

void CVertexDeclarationMananger::DestroyVertexDeclarationImpl(CVertexDeclaration* declaration)
{
    delete declaration;
}

CVertexDeclaration* CVertexDeclarationMananger::CreateVertexDeclaration()
{
    CVertexDeclaration* declaration = CreateVertexDeclarationImpl();
    m_declarations.insert(declaration);
    return declaration;
}

// Builds a declaration that no container holds yet. GetOrCreateShared files it in a map; the
// Create functions for streams hand it straight to the caller, who ends it with
// DestroyVertexDeclaration.
CVertexDeclaration* CVertexDeclarationMananger::MakeDeclaration(const VertexElementList& elements,
                                                                CVertexDeclaration::EnDeclarationType type)
{
    CVertexDeclaration* declaration = CreateVertexDeclarationImpl();
    for (const CVertexElement& e : elements)
        declaration->AddElement(e);
    declaration->SetDeclarationType(type);
    return declaration;
}

CVertexDeclaration* CVertexDeclarationMananger::CreateStreamVertexDeclaration(const VertexElementList& elements)
{
    return MakeDeclaration(elements, CVertexDeclaration::DT_GENERAL);
}

void CVertexDeclarationMananger::DestroyVertexDeclaration(CVertexDeclaration* declaration)
{
    if (!declaration)
        return;
    m_declarations.erase(declaration);
    DestroyVertexDeclarationImpl(declaration);
}

// With a single stream the elements are packed one after another in stream 0; otherwise each gets
// a stream of its own at offset 0. Position, normal, colour and one texture coordinate set give
// offsets 0, 12, 24 and 28 (36 bytes a vertex) in one stream, or streams 0 to 3.
VertexElementList CVertexDeclarationMananger::StandardLayout(bool position, bool normal, bool colour, bool tangent,
                                                             std::uint16_t texCoordCount, bool singleStream)
{
    VertexElementList elements;
    std::uint16_t source = 0;
    std::uint64_t offset = 0;
    const auto add = [&](EnVertexElementType type, EnVertexElementSemantic semantic, std::uint16_t index) {
        elements.emplace_back(source, offset, type, semantic, index);
        if (singleStream)
            offset += CVertexElement::GetTypeSize(type);
        else
            ++source;
    };
    if (position)
        add(VET_FLOAT3, VES_POSITION, 0);
    if (normal)
        add(VET_FLOAT3, VES_NORMAL, 0);
    if (colour)
        add(CVertexElement::GetDefaultColorVertexElementType(), VES_DIFFUSE, 0);
    if (tangent)
        add(VET_FLOAT3, VES_TANGENT, 0);
    for (std::uint16_t i = 0; i < texCoordCount; ++i)
        add(VET_FLOAT2, VES_TEXTURE_COORDINATES, i);
    return elements;
}

CVertexDeclaration* CVertexDeclarationMananger::CreateSingleStreamVertexDeclaration(bool position, bool normal,
                                                                                    bool colour, bool tangent,
                                                                                    std::uint16_t texCoordCount)
{
    return MakeDeclaration(StandardLayout(position, normal, colour, tangent, texCoordCount, true),
                           CVertexDeclaration::DT_SINGLE_STREAM);
}

CVertexDeclaration* CVertexDeclarationMananger::CreateMutilStreamVertexDeclaration(bool position, bool normal,
                                                                                   bool colour, bool tangent,
                                                                                   std::uint16_t texCoordCount)
{
    return MakeDeclaration(StandardLayout(position, normal, colour, tangent, texCoordCount, false),
                           CVertexDeclaration::DT_MULTI_STREAM);
}

std::uint64_t CVertexDeclarationMananger::CalulateVertexDeclHashValue(const VertexElementList& elements)
{
    std::uint64_t key = 0;
    std::uint32_t textureCoordinates = 0;
    for (const CVertexElement& e : elements) {
        const std::uint16_t value = e.GetSemanticValue();
        // A semantic without an entry is added with shift 0, so its type falls on the bits of the
        // position. Such collisions are allowed because the elements are compared later.
        std::uint32_t shift = m_keyShifts.try_emplace(std::min(value, c_textureCoordinateValue), 0).first->second;
        // Sets are spaced by their count so far in the list, not by their index: the first sits at
        // bit 24, the second at 24 + HASH_OFFSET.
        if (value >= c_textureCoordinateValue)
            shift += HASH_OFFSET * textureCoordinates++;
        // Shifting a 64-bit value by 64 or more is undefined, so such elements are left out of the
        // key and are told apart only in FindShared.
        if (shift < 64)
            key |= std::uint64_t(std::uint32_t(e.GetType())) << shift;
    }
    return key;
}

// Several layouts may have the same key, hence the walk over the range with a full comparison. The
// order counts too: the same elements in another order make another declaration.
CVertexDeclaration* CVertexDeclarationMananger::FindShared(const SharedDeclarations& shared, std::uint64_t key,
                                                           const VertexElementList& elements) const
{
    const auto [first, last] = shared.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second->GetElements() == elements)
            return it->second;
    return nullptr;
}

// The two maps keep single-stream and multi-stream declarations apart even when the elements are
// equal, as with a layout of position alone, which is stream 0 at offset 0 either way. The manager
// keeps ownership of the result, which other callers may hold too.
CVertexDeclaration* CVertexDeclarationMananger::GetOrCreateShared(const VertexElementList& elements, bool singleStream)
{
    SharedDeclarations& shared = singleStream ? m_singleStream : m_multiStream;
    const std::uint64_t key = CalulateVertexDeclHashValue(elements);
    if (CVertexDeclaration* found = FindShared(shared, key, elements))
        return found;
    CVertexDeclaration* made = MakeDeclaration(
        elements, singleStream ? CVertexDeclaration::DT_SINGLE_STREAM : CVertexDeclaration::DT_MULTI_STREAM);
    shared.emplace(key, made);
    return made;
}

CVertexDeclaration* CVertexDeclarationMananger::GetOrCreateDeclarationSingleStream(bool position, bool normal,
                                                                                   bool colour, bool tangent,
                                                                                   std::uint16_t texCoordCount)
{
    return GetOrCreateShared(StandardLayout(position, normal, colour, tangent, texCoordCount, true), true);
}

CVertexDeclaration* CVertexDeclarationMananger::GetOrCreateDeclarationMutilStream(bool position, bool normal,
                                                                                  bool colour, bool tangent,
                                                                                  std::uint16_t texCoordCount)
{
    return GetOrCreateShared(StandardLayout(position, normal, colour, tangent, texCoordCount, false), false);
}

CVertexDeclaration* CVertexDeclarationMananger::GetOrCreateDeclarationStream(const VertexElementList& elements)
{
    // An empty list also counts as single stream, since all_of is true for it. A list that equals
    // a standard single-stream layout gets the same object as GetOrCreateDeclarationSingleStream.
    const bool singleStream =
        std::all_of(elements.begin(), elements.end(), [](const CVertexElement& e) { return e.GetSource() == 0; });
    return GetOrCreateShared(elements, singleStream);
}

// Pointers handed out by CreateVertexDeclaration and the GetOrCreate functions are dead after
// this. The maps are cleared so that a later request builds afresh instead of finding a deleted
// object.
void CVertexDeclarationMananger::DestroyAllDeclarations()
{
    for (CVertexDeclaration* declaration : m_declarations)
        DestroyVertexDeclarationImpl(declaration);
    m_declarations.clear();
    for (SharedDeclarations* shared : {&m_singleStream, &m_multiStream}) {
        for (const auto& [key, declaration] : *shared)
            DestroyVertexDeclarationImpl(declaration);
        shared->clear();
    }
}

std::uint64_t CVertexDeclarationMananger::GetDeclarationNum() const
{
    return m_declarations.size() + m_singleStream.size() + m_multiStream.size();
}

// An estimate from element counts: it leaves out the nodes and spare capacity of the containers.
std::uint64_t CVertexDeclarationMananger::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(CVertexDeclarationMananger) + m_declarations.size() * sizeof(CVertexDeclaration*) +
        m_keyShifts.size() * sizeof(decltype(m_keyShifts)::value_type) +
        (m_singleStream.size() + m_multiStream.size()) * sizeof(SharedDeclarations::value_type);
    for (const CVertexDeclaration* declaration : m_declarations)
        bytes += declaration->GetManageredMemBytes();
    for (const SharedDeclarations* shared : {&m_singleStream, &m_multiStream})
        for (const auto& [key, declaration] : *shared)
            bytes += declaration->GetManageredMemBytes();
    return bytes;
}

} // namespace kbe

#pragma once

// How the vertices of a draw are laid out: the attributes of a vertex, the stream each is
// read from, its byte offset and its data type; and the manager that makes and shares the
// layouts.

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

namespace kbe {

enum EnVertexElementType : std::int32_t
{
    VET_FLOAT1 = 1,
    VET_FLOAT2 = 2,
    VET_FLOAT3 = 3,
    VET_FLOAT4 = 4,
    /// A packed colour; AddElement turns it into the render system's best colour type.
    VET_COLOUR = 5,
    VET_SHORT1 = 6,
    VET_SHORT2 = 7,
    VET_SHORT3 = 8,
    VET_SHORT4 = 9,
    /// Four bytes: red, green, blue, alpha in memory order.
    VET_UBYTE4 = 10,
    /// A packed 32-bit colour, the colour of render systems 2 and 3.
    VET_COLOUR_ARGB = 11,
    /// A packed 32-bit colour, the best colour of render systems 1 and 4.
    VET_COLOUR_ABGR = 12,
};

/// What an attribute means. Other values pass through unchanged; the layout key knows 4 and
/// 5 as well.
enum EnVertexElementSemantic : std::int32_t
{
    VES_POSITION = 0,
    VES_NORMAL = 2,
    VES_DIFFUSE = 3,
    VES_SECONDARY_COLOUR = 4,
    VES_TANGENT = 6,
    /// Set i is stored as the semantic value 8 + i.
    VES_TEXTURE_COORDINATES = 8,
};

/// One attribute of a vertex: its stream (source), byte offset within one vertex of that
/// stream, data type and semantic value. Held by value in declarations.
class BRANNICK_API CVertexElement : public CReferenced
{
public:
    /// For texture coordinates the semantic value is 8 + index; every other semantic drops
    /// the index.
    CVertexElement(std::uint16_t source, std::uint64_t offset, EnVertexElementType type,
                   EnVertexElementSemantic semantic, std::uint16_t index = 0);
    CVertexElement(const CVertexElement&) = default;
    /// Takes the other's fields, not its reference count.
    CVertexElement& operator=(const CVertexElement&) = default;

    std::uint16_t GetSource() const { return m_source; }
    std::uint64_t GetOffset() const { return m_offset; }
    EnVertexElementType GetType() const { return m_type; }
    /// The semantic, texture coordinates of every set counting as 8.
    EnVertexElementSemantic GetSemantic() const;
    /// The texture-coordinate set; 0 for every other semantic.
    std::uint16_t GetIndex() const { return m_semanticValue > 8 ? std::uint16_t(m_semanticValue - 8) : 0; }
    std::uint16_t GetSemanticValue() const { return m_semanticValue; }
    std::uint64_t GetSize() const { return GetTypeSize(m_type); }

    /// The attribute within the vertex that starts at vertexStart.
    template <class T>
    void BaseVertexPointerToElement(void* vertexStart, T** element) const
    {
        *element = reinterpret_cast<T*>(static_cast<unsigned char*>(vertexStart) + m_offset);
    }

    /// Bytes of a type; 0 for an unknown type.
    static std::uint64_t GetTypeSize(EnVertexElementType type);
    /// Components of a type; throws CErrorException ("Invalid type") for an unknown type.
    static std::uint16_t GetTypeCount(EnVertexElementType type);
    /// By the selected render system: 12 on render systems 1 and 4, 11 otherwise.
    static EnVertexElementType GetBestColourVertexElementType();
    /// By the selected render system: 10 on render systems 1 and 4, 11 otherwise.
    static EnVertexElementType GetDefaultColorVertexElementType();

    /// Same type, semantic value, offset and source.
    bool operator==(const CVertexElement& other) const;

private:
    std::uint16_t m_source;
    std::uint64_t m_offset;
    EnVertexElementType m_type;
    std::uint16_t m_semanticValue;
};

using VertexElementList = std::vector<CVertexElement>;

/// Whether a's semantic value is below b's: the order of CVertexDeclaration::Sort.
BRANNICK_API bool VertexElementLess(const CVertexElement& a, const CVertexElement& b);

/// The ordered attribute list of a vertex layout. Made and destroyed only by
/// CVertexDeclarationMananger, which owns every declaration; holders keep plain pointers.
/// A backend may derive its own kind and make it in its manager's CreateVertexDeclarationImpl.
///
/// References to elements stay valid until the list next changes. Positions must be below
/// the element count where an element is read, changed or removed by position; other
/// positions throw CErrorException. Frame thread and geometry-building code; no locks.
class BRANNICK_API CVertexDeclaration
{
public:
    enum EnDeclarationType : std::int32_t
    {
        DT_GENERAL = 0,
        DT_SINGLE_STREAM = 1, ///< every attribute in source 0
        DT_MULTI_STREAM = 2, ///< one stream per attribute
    };

    /// Appends; VET_COLOUR becomes GetBestColourVertexElementType() first.
    virtual const CVertexElement& AddElement(std::uint16_t source, std::uint64_t offset, EnVertexElementType type,
                                             EnVertexElementSemantic semantic, std::uint16_t index = 0);
    /// Appends an unchanged copy.
    virtual const CVertexElement& AddElement(const CVertexElement& element);
    /// Before the element at the position (the type stored as given), or appended as by
    /// AddElement when the position is at or beyond the end.
    virtual const CVertexElement& InsertElement(std::uint16_t position, std::uint16_t source, std::uint64_t offset,
                                                EnVertexElementType type, EnVertexElementSemantic semantic,
                                                std::uint16_t index = 0);
    /// The first element whose GetSemantic() and GetIndex() are the two values; nothing
    /// when none is.
    virtual void RemoveElement(EnVertexElementSemantic semantic, std::uint16_t index);
    virtual void RemoveElement(std::uint16_t position);
    virtual void RemoveAllElements();
    virtual void ModifyElement(std::uint16_t position, std::uint16_t source, std::uint64_t offset,
                               EnVertexElementType type, EnVertexElementSemantic semantic, std::uint16_t index = 0);
    virtual ~CVertexDeclaration();

    /// Takes the other's element list and declaration type.
    CVertexDeclaration& operator=(const CVertexDeclaration&) = default;
    CVertexDeclaration(const CVertexDeclaration&) = delete;

    /// Texture coordinates: the element of that set; any other semantic: the first element
    /// of the semantic, whatever the index. Null when none.
    const CVertexElement* FindElementBySemantic(EnVertexElementSemantic semantic, std::uint16_t index) const;
    /// Copies of the elements of the source, in order.
    VertexElementList FindElementsBySource(std::uint16_t source) const;
    const CVertexElement& GetElement(std::uint16_t position) const;
    const VertexElementList& GetElements() const { return m_elements; }
    std::uint16_t GetElementCount() const { return std::uint16_t(m_elements.size()); }

    /// Bytes of one vertex of the source; 0 when no element reads it.
    std::uint64_t GetVertexSize(std::uint16_t source) const;
    /// The highest source of any element; 0 when empty.
    std::uint16_t GetMaxSource() const;
    /// The number of texture-coordinate elements.
    std::uint16_t GetNextFreeTextureCoordinate() const;

    /// Orders the elements by semantic value, keeping the order of equal values; sources
    /// and offsets stay.
    void Sort();

    /// Same elements at the same positions.
    bool operator==(const CVertexDeclaration& other) const { return m_elements == other.m_elements; }
    bool operator!=(const CVertexDeclaration& other) const { return !(*this == other); }

    EnDeclarationType GetDeclarationType() const { return m_declarationType; }
    void SetDeclarationType(EnDeclarationType type) { m_declarationType = type; }

    /// A general declaration with the same elements, made by the selected render system's
    /// manager, which owns it (destroy it with DestroyVertexDeclaration); null without one.
    CVertexDeclaration* Clone() const;

    std::uint64_t GetManageredMemBytes() const;

protected:
    CVertexDeclaration() = default;

private:
    friend class CVertexDeclarationMananger;

    void CheckPosition(std::uint16_t position) const;

    VertexElementList m_elements;
    EnDeclarationType m_declarationType = DT_GENERAL;
};

/// Makes, shares and destroys vertex declarations; owns every declaration it made. Handed
/// out by the render-system factory (CRenderSystemFactory::GetVertexDeclarationManager),
/// which owns it; a backend may derive from it to make declarations of its own kind (a
/// derived manager calls DestroyAllDeclarations in its own destructor, so that its
/// DestroyVertexDeclarationImpl sees them). Frame thread and geometry-building code; no locks.
///
/// Shared declarations are found again by their layout: a 64-bit key from the element types
/// and semantics narrows the search, and a declaration is shared only when its elements are
/// equal to the requested ones position by position (source, offset, type and semantic
/// value), so that two different layouts never share one declaration.
class BRANNICK_API CVertexDeclarationMananger
{
public:
    /// The width in bits of one semantic's field of the key.
    static constexpr std::uint32_t HASH_OFFSET = 4;

    /// The selected render system's manager, asked on every call; null without a registry
    /// or a factory for the selected render system.
    static CVertexDeclarationMananger* GetInstance();

    CVertexDeclarationMananger();
    CVertexDeclarationMananger(const CVertexDeclarationMananger&) = delete;
    CVertexDeclarationMananger& operator=(const CVertexDeclarationMananger&) = delete;
    virtual ~CVertexDeclarationMananger();

    /// A new empty declaration, held until DestroyVertexDeclaration.
    CVertexDeclaration* CreateVertexDeclaration();
    /// A new declaration with copies of the elements, not held: the caller owns it and hands
    /// it back to DestroyVertexDeclaration.
    CVertexDeclaration* CreateStreamVertexDeclaration(const VertexElementList& elements);
    /// For declarations of CreateVertexDeclaration, Clone and CreateStreamVertexDeclaration;
    /// never for shared ones. Nothing for null.
    void DestroyVertexDeclaration(CVertexDeclaration* declaration);

    /// The shared standard layout of the flags, every attribute in source 0 (position,
    /// normal, colour, tangent, then the texture-coordinate sets, packed in this order).
    CVertexDeclaration* GetOrCreateDeclarationSingleStream(bool position, bool normal, bool colour, bool tangent,
                                                           std::uint16_t texCoordCount);
    /// The same attributes, each at offset 0 of its own source, sources counted up from 0.
    CVertexDeclaration* GetOrCreateDeclarationMutilStream(bool position, bool normal, bool colour, bool tangent,
                                                          std::uint16_t texCoordCount);
    /// The shared declaration of the layout: DT_SINGLE_STREAM when every element reads source 0
    /// or the list is empty, otherwise DT_MULTI_STREAM.
    CVertexDeclaration* GetOrCreateDeclarationStream(const VertexElementList& elements);

    /// Destroys every declaration, shared or not; the destructor calls it.
    void DestroyAllDeclarations();
    std::uint64_t GetDeclarationNum() const;
    std::uint64_t GetManageredMemBytes() const;

protected:
    /// An empty general declaration; the caller takes it into a container.
    virtual CVertexDeclaration* CreateVertexDeclarationImpl();
    /// Nothing for null.
    virtual void DestroyVertexDeclarationImpl(CVertexDeclaration* declaration);

    /// The standard layouts, not kept.
    CVertexDeclaration* CreateSingleStreamVertexDeclaration(bool position, bool normal, bool colour, bool tangent,
                                                            std::uint16_t texCoordCount);
    CVertexDeclaration* CreateMutilStreamVertexDeclaration(bool position, bool normal, bool colour, bool tangent,
                                                           std::uint16_t texCoordCount);

    /// The types of the elements, each shifted by its semantic's field (texture-coordinate
    /// set k at 24 + 4k, in list order); fields beyond the 64 bits add nothing. A semantic
    /// the shift table lacks joins it with shift 0.
    std::uint64_t CalulateVertexDeclHashValue(const VertexElementList& elements);

private:
    using SharedDeclarations = std::multimap<std::uint64_t, CVertexDeclaration*>;

    static VertexElementList StandardLayout(bool position, bool normal, bool colour, bool tangent,
                                            std::uint16_t texCoordCount, bool singleStream);
    CVertexDeclaration* MakeDeclaration(const VertexElementList& elements, CVertexDeclaration::EnDeclarationType type);
    /// The shared declaration of exactly this layout, or null.
    CVertexDeclaration* FindShared(const SharedDeclarations& shared, std::uint64_t key,
                                   const VertexElementList& elements) const;
    /// The shared declaration of this layout, made and shared on first request.
    CVertexDeclaration* GetOrCreateShared(const VertexElementList& elements, bool singleStream);

    std::unordered_set<CVertexDeclaration*> m_declarations;
    std::map<std::uint16_t, std::uint32_t> m_keyShifts;
    SharedDeclarations m_singleStream;
    SharedDeclarations m_multiStream;
};

} // namespace kbe

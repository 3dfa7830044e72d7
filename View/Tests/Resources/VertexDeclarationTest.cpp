// Vertex elements, declarations and their manager: element semantics and type tables, the
// colour types of each render system, editing a declaration, the standard layouts, the layout
// key and which layouts share one declaration.

#include "Support/TestBackend.h"

#include <Brannick/GVertexDeclaration.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using RS = CRenderConfigManager::RenderSystem;

// The index defaults to 0, so expected lists only spell it out for texture coordinate sets.
CVertexElement Element(std::uint16_t source, std::uint64_t offset, EnVertexElementType type,
                       EnVertexElementSemantic semantic, std::uint16_t index = 0)
{
    return CVertexElement(source, offset, type, semantic, index);
}

// A texture element folds its set into the semantic value, while any other semantic loses the
// index it was given.
TEST(VertexElement, TextureCoordinatesKeepTheirSetOtherSemanticsDropIt)
{
    // Texture coordinates start at value 8, so set 3 is stored as 8 + 3 = 11, and the getters must
    // split that back into the semantic and set 3.
    const CVertexElement texture(0, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 3);
    EXPECT_EQ(texture.GetSemanticValue(), 11);
    EXPECT_EQ(texture.GetSemantic(), VES_TEXTURE_COORDINATES);
    EXPECT_EQ(texture.GetIndex(), 3);

    // The same index 3 is passed here, but the value stays at 2 and the index reads 0. Were it
    // added, the normal would take the value 5 of some other semantic.
    const CVertexElement normal(0, 0, VET_FLOAT3, VES_NORMAL, 3);
    EXPECT_EQ(normal.GetSemanticValue(), 2);
    EXPECT_EQ(normal.GetSemantic(), VES_NORMAL);
    EXPECT_EQ(normal.GetIndex(), 0);

    const CVertexElement firstSet(0, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0);
    EXPECT_EQ(firstSet.GetSemanticValue(), 8);
    EXPECT_EQ(firstSet.GetIndex(), 0);
}

// Walks every known type by its number, then tries numbers just outside the range, where the size
// and the count lookups fail in different ways.
TEST(VertexElement, TypeTable)
{
    // The type is held as a plain int and cast in the loop, which ties the test to the numeric
    // values of the enum as well as to its names. Those values matter because the layout key is
    // built from them.
    struct Row
    {
        int type;
        std::uint64_t size;
        std::uint16_t count;
    };
    const Row rows[] = {{1, 4, 1}, {2, 8, 2}, {3, 12, 3}, {4, 16, 4}, {5, 4, 1},  {6, 2, 1},
                        {7, 4, 2}, {8, 6, 3}, {9, 8, 4},  {10, 4, 4}, {11, 4, 1}, {12, 4, 1}};
    for (const Row& row : rows) {
        const auto type = EnVertexElementType(row.type);
        EXPECT_EQ(CVertexElement::GetTypeSize(type), row.size) << row.type;
        EXPECT_EQ(CVertexElement::GetTypeCount(type), row.count) << row.type;
        // An element must report the same size as the static lookup for its type, whatever its
        // semantic.
        EXPECT_EQ(CVertexElement(0, 0, type, VES_POSITION).GetSize(), row.size) << row.type;
    }
    // An unknown type has size 0 without an error, but asking for its count throws. A caller that
    // only looks at sizes therefore gets no warning.
    for (int unknown : {0, 13, -1}) {
        EXPECT_EQ(CVertexElement::GetTypeSize(EnVertexElementType(unknown)), 0u);
        // The exception is caught by hand because its message is checked too. Without the explicit
        // failure after the call, a lookup that returned normally would pass unnoticed.
        try {
            CVertexElement::GetTypeCount(EnVertexElementType(unknown));
            ADD_FAILURE() << unknown << " has no count";
        } catch (const CErrorException& e) {
            EXPECT_EQ(e.GetErrorMessage(), L"Invalid type");
        }
    }
}

// Each unequal element differs from the base in exactly one field, so a comparison that skipped
// that field would fail on its own line.
TEST(VertexElement, EqualityComparesTypeSemanticOffsetAndSource)
{
    const CVertexElement base = Element(1, 12, VET_FLOAT3, VES_NORMAL);
    EXPECT_EQ(base, Element(1, 12, VET_FLOAT3, VES_NORMAL));
    EXPECT_FALSE(base == Element(0, 12, VET_FLOAT3, VES_NORMAL));
    EXPECT_FALSE(base == Element(1, 0, VET_FLOAT3, VES_NORMAL));
    EXPECT_FALSE(base == Element(1, 12, VET_FLOAT4, VES_NORMAL));
    EXPECT_FALSE(base == Element(1, 12, VET_FLOAT3, VES_TANGENT));
}

// The offset is in bytes: 12 bytes are three floats of four bytes, so the normal starts at vertex
// + 3. Both sides are cast to void pointers because their types differ and only the address
// matters.
TEST(VertexElement, PointerToElementAddsTheOffset)
{
    float vertex[6] = {};
    const CVertexElement normal = Element(0, 12, VET_FLOAT3, VES_NORMAL);
    CVec3f* n = nullptr;
    normal.BaseVertexPointerToElement(vertex, &n);
    EXPECT_EQ(static_cast<void*>(n), static_cast<void*>(vertex + 3));
}

// The static colour lookups take no render system argument and answer for the one the current
// backend was built with.
TEST(VertexElement, ColourTypesFollowTheRenderSystem)
{
    struct Row
    {
        RS rs;
        EnVertexElementType best, standard;
    };
    // OpenGL and ANGLE have different best and default types, while both DirectX rows use ARGB for
    // the two. A mix-up between the lookups therefore only shows in the first and last rows.
    const Row rows[] = {{CRenderConfigManager::RS_OPENGL, VET_COLOUR_ABGR, VET_UBYTE4},
                        {CRenderConfigManager::RS_DIRECTX9, VET_COLOUR_ARGB, VET_COLOUR_ARGB},
                        {CRenderConfigManager::RS_DIRECTX11, VET_COLOUR_ARGB, VET_COLOUR_ARGB},
                        {CRenderConfigManager::RS_ANGLE, VET_COLOUR_ABGR, VET_UBYTE4}};
    for (const Row& row : rows) {
        // Built inside the loop so that each backend is destroyed at the end of its pass, before
        // the next one is made.
        CTestBackend backend(row.rs);
        EXPECT_EQ(CVertexElement::GetBestColourVertexElementType(), row.best) << row.rs;
        EXPECT_EQ(CVertexElement::GetDefaultColorVertexElementType(), row.standard) << row.rs;
    }
}

// GoogleTest builds a new fixture for every test, so each starts with a fresh backend and its
// declaration counts and call log hold nothing from other tests.
class VertexDeclaration : public ::testing::Test
{
protected:
    // The manager keeps the declaration and counts it, so tests use the raw pointer without
    // deleting it.
    CVertexDeclaration* Make() { return Manager().CreateVertexDeclaration(); }
    CTestVertexDeclarationManager& Manager() { return backend.Factory().DeclarationManager(); }

    CTestBackend backend;
};

// The generic VET_COLOUR is replaced by the render system's own type only when an element is
// appended from its separate fields. Inserting in the middle or appending a finished element
// stores the type as given.
TEST(VertexDeclarationColour, AddResolvesTheColourTypeInsertKeepsIt)
{
    // The test makes its own backend instead of using the fixture, since the resolved type depends
    // on the render system: ARGB for DirectX 9.
    CTestBackend directX(CRenderConfigManager::RS_DIRECTX9);
    CVertexDeclaration* d = directX.Factory().DeclarationManager().CreateVertexDeclaration();
    EXPECT_EQ(d->AddElement(0, 0, VET_COLOUR, VES_DIFFUSE).GetType(), VET_COLOUR_ARGB);
    EXPECT_EQ(d->InsertElement(0, 0, 0, VET_COLOUR, VES_DIFFUSE).GetType(), VET_COLOUR);
    EXPECT_EQ(d->AddElement(Element(0, 0, VET_COLOUR, VES_DIFFUSE)).GetType(), VET_COLOUR) << "copies are unchanged";
    // Beyond the end an insert appends as AddElement does.
    EXPECT_EQ(d->InsertElement(9, 0, 0, VET_COLOUR, VES_DIFFUSE).GetType(), VET_COLOUR_ARGB);
    // The list is now generic, ARGB, generic, ARGB: the insert at 0 pushed the first appended
    // element to position 1, the copy followed it, and the insert at 9 landed at position 3.
    ASSERT_EQ(d->GetElementCount(), 4);
    EXPECT_EQ(d->GetElement(0).GetType(), VET_COLOUR);
    EXPECT_EQ(d->GetElement(1).GetType(), VET_COLOUR_ARGB);
    EXPECT_EQ(d->GetElement(3).GetType(), VET_COLOUR_ARGB);
}

// Queries on an empty declaration return zero or null and do not throw. A highest source of 0 is
// thus no proof that source 0 has any elements.
TEST_F(VertexDeclaration, EmptyDeclaration)
{
    const CVertexDeclaration* d = Make();
    EXPECT_EQ(d->GetElementCount(), 0);
    EXPECT_EQ(d->GetVertexSize(0), 0u);
    EXPECT_EQ(d->GetMaxSource(), 0);
    EXPECT_EQ(d->GetNextFreeTextureCoordinate(), 0);
    EXPECT_EQ(d->FindElementBySemantic(VES_POSITION, 0), nullptr);
    EXPECT_EQ(d->GetDeclarationType(), CVertexDeclaration::DT_GENERAL);
}

// The sources are added in the order 0, 2, 1, so the highest source is not that of the last
// element and a query cannot rely on sources being sorted.
TEST_F(VertexDeclaration, QueriesOverSourcesAndSemantics)
{
    CVertexDeclaration* d = Make();
    d->AddElement(0, 0, VET_FLOAT3, VES_POSITION);
    d->AddElement(0, 12, VET_UBYTE4, VES_DIFFUSE);
    d->AddElement(2, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0);
    d->AddElement(2, 8, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1);
    d->AddElement(1, 0, VET_FLOAT3, VES_NORMAL);

    // A vertex size covers one source only: 12 + 4 = 16 for source 0, 12 for source 1 and 8 + 8 =
    // 16 for source 2. A source without elements has size 0.
    EXPECT_EQ(d->GetVertexSize(0), 16u);
    EXPECT_EQ(d->GetVertexSize(1), 12u);
    EXPECT_EQ(d->GetVertexSize(2), 16u);
    EXPECT_EQ(d->GetVertexSize(3), 0u);
    EXPECT_EQ(d->GetMaxSource(), 2);
    // Sets 0 and 1 are taken, so the next free one is 2.
    EXPECT_EQ(d->GetNextFreeTextureCoordinate(), 2);

    const CVertexElement* second = d->FindElementBySemantic(VES_TEXTURE_COORDINATES, 1);
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetOffset(), 8u);
    EXPECT_EQ(d->FindElementBySemantic(VES_TEXTURE_COORDINATES, 2), nullptr);
    const CVertexElement* colour = d->FindElementBySemantic(VES_DIFFUSE, 5);
    ASSERT_NE(colour, nullptr) << "other semantics ignore the index";
    EXPECT_EQ(colour->GetOffset(), 12u);

    // The elements of one source come back in declaration order, here positions 2 and 3 of the
    // whole list.
    const VertexElementList stream2 = d->FindElementsBySource(2);
    ASSERT_EQ(stream2.size(), 2u);
    EXPECT_EQ(stream2[0], d->GetElement(2));
    EXPECT_EQ(stream2[1], d->GetElement(3));
}

// Follows one list through several edits; the offsets differ from element to element and serve as
// labels that show which ones moved or went.
TEST_F(VertexDeclaration, RemoveModifyAndSort)
{
    CVertexDeclaration* d = Make();
    d->AddElement(0, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1);
    d->AddElement(0, 8, VET_UBYTE4, VES_DIFFUSE);
    d->AddElement(0, 12, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0);
    d->AddElement(0, 20, VET_FLOAT3, VES_POSITION);
    d->AddElement(0, 32, VET_FLOAT1, VES_DIFFUSE);

    // Removal compares the index exactly, so index 1 matches no colour and nothing happens.
    // FindElementBySemantic is laxer and ignores the index for a colour.
    d->RemoveElement(VES_DIFFUSE, 1);
    EXPECT_EQ(d->GetElementCount(), 5) << "a colour element has index 0";

    // The order becomes position, both colours, set 0 (value 8), set 1 (value 9). The colours at
    // offsets 8 and 32 have equal values and must keep their order, so the sort has to be stable.
    d->Sort();
    std::vector<std::uint64_t> offsets;
    for (const CVertexElement& e : d->GetElements())
        offsets.push_back(e.GetOffset());
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{20, 8, 32, 12, 0})) << "by semantic value, equal values in order";

    // Only the first match goes, even though two colours have this semantic and index. The offsets
    // left are 20, 32, 12 and 0.
    d->RemoveElement(VES_DIFFUSE, 0);
    ASSERT_EQ(d->GetElementCount(), 4);
    EXPECT_EQ(d->GetElement(1).GetOffset(), 32u) << "the first colour went";

    // The element is replaced as a whole and stays at position 0. The list is not sorted again
    // afterwards.
    d->ModifyElement(0, 3, 4, VET_FLOAT4, VES_TANGENT);
    EXPECT_EQ(d->GetElement(0), Element(3, 4, VET_FLOAT4, VES_TANGENT));
    // This overload takes a position, not a semantic; the cast fixes the argument type to the one
    // it expects. Later elements move down by one, so offset 32 is now first.
    d->RemoveElement(std::uint16_t(0));
    EXPECT_EQ(d->GetElement(0).GetOffset(), 32u);

    // Three elements are left, so 3 is the first position out of range. Reading, removing and
    // modifying there must all throw.
    for (const auto& outOfRange :
         std::vector<std::function<void()>>{[&] { d->GetElement(3); }, [&] { d->RemoveElement(std::uint16_t(3)); },
                                            [&] { d->ModifyElement(3, 0, 0, VET_FLOAT1, VES_POSITION); }})
        EXPECT_THROW(outOfRange(), CErrorException);
    // The failed calls must leave the list as it was.
    EXPECT_EQ(d->GetElementCount(), 3);

    d->RemoveAllElements();
    EXPECT_EQ(d->GetElementCount(), 0);
}

// The same elements in another order are not equal; sorting brings position before normal in b and
// so makes the two match. Lists of different length are unequal as well.
TEST_F(VertexDeclaration, EqualityIsPositionByPosition)
{
    CVertexDeclaration* a = Make();
    CVertexDeclaration* b = Make();
    a->AddElement(0, 0, VET_FLOAT3, VES_POSITION);
    a->AddElement(1, 0, VET_FLOAT3, VES_NORMAL);
    b->AddElement(1, 0, VET_FLOAT3, VES_NORMAL);
    b->AddElement(0, 0, VET_FLOAT3, VES_POSITION);
    EXPECT_NE(*a, *b);
    b->Sort();
    EXPECT_EQ(*a, *b);
    b->RemoveAllElements();
    EXPECT_NE(*a, *b);
}

// The source comes from a flag form and is typed multi stream, while its clone is a general
// declaration. The two still compare equal, so equality looks at the elements and not at the
// declaration type.
TEST_F(VertexDeclaration, CloneBelongsToTheManager)
{
    CVertexDeclaration* d = Manager().GetOrCreateDeclarationMutilStream(true, false, true, false, 2);
    const std::uint64_t before = Manager().GetDeclarationNum();
    CVertexDeclaration* clone = d->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, d);
    EXPECT_EQ(*clone, *d);
    EXPECT_EQ(clone->GetDeclarationType(), CVertexDeclaration::DT_GENERAL);
    // The clone is registered with the manager like any other declaration, and destroying it by
    // hand takes it off the count again.
    EXPECT_EQ(Manager().GetDeclarationNum(), before + 1);

    Manager().DestroyVertexDeclaration(clone);
    EXPECT_EQ(Manager().GetDeclarationNum(), before);
    EXPECT_EQ(backend.Log().Count("DestroyVertexDeclarationImpl"), 1);
}

// Clone returns null here although a manager made the declaration, so callers must check the
// result when no backend is set up.
TEST(VertexDeclarationWithoutBackend, NoManagerNoClone)
{
    EXPECT_EQ(CVertexDeclarationMananger::GetInstance(), nullptr);
    // The log is declared before the manager that is built with it and therefore outlives it.
    CCallLog log;
    CTestVertexDeclarationManager manager(log);
    CVertexDeclaration* d = manager.CreateVertexDeclaration();
    d->AddElement(0, 0, VET_FLOAT3, VES_POSITION);
    EXPECT_EQ(d->Clone(), nullptr);
}

// The flags stand for position, normal, colour and tangent in that order, followed by the number
// of texture coordinate sets. Elements are laid out in the same order.
TEST_F(VertexDeclaration, StandardLayouts)
{
    const CVertexDeclaration* single = Manager().GetOrCreateDeclarationSingleStream(true, true, false, false, 2);
    EXPECT_EQ(single->GetDeclarationType(), CVertexDeclaration::DT_SINGLE_STREAM);
    // In a single stream each offset is the sum of the sizes before it: 0, 12, 24, then 24 + 8 =
    // 32. The last set ends at 40, which is the vertex size checked below.
    const VertexElementList expectedSingle = {
        Element(0, 0, VET_FLOAT3, VES_POSITION), Element(0, 12, VET_FLOAT3, VES_NORMAL),
        Element(0, 24, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0), Element(0, 32, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1)};
    EXPECT_EQ(single->GetElements(), expectedSingle);
    EXPECT_EQ(single->GetVertexSize(0), 40u);

    const CVertexDeclaration* multi = Manager().GetOrCreateDeclarationMutilStream(true, true, false, false, 2);
    EXPECT_NE(multi, single);
    EXPECT_EQ(multi->GetDeclarationType(), CVertexDeclaration::DT_MULTI_STREAM);
    // With several streams every element has a source of its own, numbered from 0 without gaps,
    // and so sits at offset 0.
    const VertexElementList expectedMulti = {
        Element(0, 0, VET_FLOAT3, VES_POSITION), Element(1, 0, VET_FLOAT3, VES_NORMAL),
        Element(2, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0), Element(3, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1)};
    EXPECT_EQ(multi->GetElements(), expectedMulti);

    const CVertexDeclaration* all = Manager().GetOrCreateDeclarationSingleStream(true, true, true, true, 1);
    // The colour takes four bytes, which puts the tangent at 24 + 4 = 28 and the texture set at 28
    // + 12 = 40.
    const VertexElementList expectedAll = {
        Element(0, 0, VET_FLOAT3, VES_POSITION), Element(0, 12, VET_FLOAT3, VES_NORMAL),
        Element(0, 24, VET_UBYTE4, VES_DIFFUSE), Element(0, 28, VET_FLOAT3, VES_TANGENT),
        Element(0, 40, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0)};
    EXPECT_EQ(all->GetElements(), expectedAll);
}

// The key gives each semantic a field of four bits that holds the number of its type; offsets do
// not enter it.
TEST_F(VertexDeclaration, KeyOfTypesAndSemantics)
{
    const VertexElementList list = {Element(0, 0, VET_FLOAT3, VES_POSITION), Element(0, 12, VET_FLOAT3, VES_NORMAL),
                                    Element(0, 24, VET_UBYTE4, VES_DIFFUSE),
                                    Element(0, 28, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0),
                                    Element(0, 36, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1)};
    // Read from the lowest digit: 3 for the position, 3 for the normal, A (10) for the colour's
    // UBYTE4, three unused fields, then 2 for each FLOAT2 set. Texture set 0 starts at bit 24.
    EXPECT_EQ(Manager().CalulateVertexDeclHashValue(list), 0x22000A33u);

    // Sets beyond the tenth lie past the 64 bits and add nothing.
    VertexElementList many;
    for (std::uint16_t i = 0; i < 12; ++i)
        many.push_back(Element(0, 8 * i, VET_FLOAT2, VES_TEXTURE_COORDINATES, i));
    // Sets 0 to 9 fill bits 24 to 63 with ten digits of 2. Set 10 would start at bit 64, so lists
    // that differ only from there on have equal keys.
    EXPECT_EQ(Manager().CalulateVertexDeclHashValue(many), 0x2222222222000000u);
}

// Which element lists share one declaration through GetOrCreateDeclarationStream: the same
// layout does, any difference in what a draw reads does not.
struct SharingCase
{
    // Also used as the test's name suffix, so it must be unique and made of characters GoogleTest
    // accepts in names, such as letters and digits.
    const char* name;
    VertexElementList first, second;
    // Whether both lists must return the same pointer, and with it whether one or two declarations
    // exist afterwards.
    bool shared;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const SharingCase& c, std::ostream* os)
{
    *os << c.name;
}

class VertexDeclarationSharing : public ::testing::TestWithParam<SharingCase>
{ };

// These lists must stay above the case table: globals in one source file are initialised from top
// to bottom, and the table copies them.
const VertexElementList c_positionNormal = {Element(0, 0, VET_FLOAT3, VES_POSITION),
                                            Element(0, 12, VET_FLOAT3, VES_NORMAL)};
const VertexElementList c_twoStreams = {Element(0, 0, VET_FLOAT3, VES_POSITION), Element(1, 0, VET_FLOAT3, VES_NORMAL)};

// The position takes the first 12 bytes and set i follows at 12 + 8 * i, so set 2 starts at 28. A
// longer list only adds to the end of a shorter one.
VertexElementList TextureSets(std::uint16_t count)
{
    VertexElementList list = {Element(0, 0, VET_FLOAT3, VES_POSITION)};
    for (std::uint16_t i = 0; i < count; ++i)
        list.push_back(Element(0, 12 + 8 * i, VET_FLOAT2, VES_TEXTURE_COORDINATES, i));
    return list;
}

// Several rows that must not share have equal keys. The lists of OtherOffset both give 0x33, and
// twelve and eleven texture sets differ only in set 11, which lies past the key. A manager that
// trusted the key alone would return the wrong layout for them, so the elements themselves must
// decide.
const SharingCase c_sharingCases[] = {
    {"SameLayout", c_positionNormal, c_positionNormal, true},
    {"SameStreams", c_twoStreams, c_twoStreams, true},
    {"EmptyLists", {}, {}, true},
    {"OtherOffset",
     c_positionNormal,
     {Element(0, 0, VET_FLOAT3, VES_POSITION), Element(0, 16, VET_FLOAT3, VES_NORMAL)},
     false},
    {"OtherSourceSameMap",
     {Element(0, 0, VET_FLOAT3, VES_POSITION), Element(1, 0, VET_FLOAT3, VES_NORMAL)},
     {Element(0, 0, VET_FLOAT3, VES_POSITION), Element(2, 0, VET_FLOAT3, VES_NORMAL)},
     false},
    {"OneStreamAgainstTwo", c_positionNormal, c_twoStreams, false},
    {"OtherOrder",
     c_positionNormal,
     {Element(0, 12, VET_FLOAT3, VES_NORMAL), Element(0, 0, VET_FLOAT3, VES_POSITION)},
     false},
    {"OtherType",
     c_positionNormal,
     {Element(0, 0, VET_FLOAT4, VES_POSITION), Element(0, 16, VET_FLOAT3, VES_NORMAL)},
     false},
    {"OtherTextureSet",
     {Element(0, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0)},
     {Element(0, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1)},
     false},
    {"ThreeAgainstFourTextureSets", TextureSets(3), TextureSets(4), false},
    // Semantic 1 is not in the shift table: its field is the position's.
    {"UnknownSemanticAgainstPosition",
     {Element(0, 0, VET_FLOAT3, VES_POSITION)},
     {Element(0, 0, VET_FLOAT3, static_cast<EnVertexElementSemantic>(1))},
     false},
    {"TwelveAgainstElevenTextureSets", TextureSets(12), TextureSets(11), false},
};

// Asks for both lists in turn from an empty manager, then for the second one again.
TEST_P(VertexDeclarationSharing, SharesOnlyTheSameLayout)
{
    const SharingCase& c = GetParam();
    CTestBackend backend;
    // The backend above has to exist first; without one GetInstance returns null and this
    // dereference would be invalid.
    CVertexDeclarationMananger& manager = *CVertexDeclarationMananger::GetInstance();
    CVertexDeclaration* first = manager.GetOrCreateDeclarationStream(c.first);
    CVertexDeclaration* second = manager.GetOrCreateDeclarationStream(c.second);
    // Checked after the second request, so that a second list written over the first declaration
    // would be noticed.
    EXPECT_EQ(first->GetElements(), c.first);
    EXPECT_EQ(second->GetElements(), c.second) << "each list gets its own layout back";
    EXPECT_EQ(first == second, c.shared);
    EXPECT_EQ(manager.GetDeclarationNum(), c.shared ? 1u : 2u);
    // For lists with equal keys the lookup must get past the first declaration to the second and
    // must not create a third.
    EXPECT_EQ(manager.GetOrCreateDeclarationStream(c.second), second) << "found again";
}

// The lambda turns each case name into the last part of the test name, so a single layout can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Layouts, VertexDeclarationSharing, ::testing::ValuesIn(c_sharingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A list whose elements all use one source becomes a single stream declaration; a second source
// makes it multi stream.
TEST_F(VertexDeclaration, StreamFormsAreTypedByTheirSources)
{
    EXPECT_EQ(Manager().GetOrCreateDeclarationStream(c_positionNormal)->GetDeclarationType(),
              CVertexDeclaration::DT_SINGLE_STREAM);
    EXPECT_EQ(Manager().GetOrCreateDeclarationStream(c_twoStreams)->GetDeclarationType(),
              CVertexDeclaration::DT_MULTI_STREAM);
}

// A declaration made from flags is found again by the same flags and by a list of its elements, so
// both forms draw on one set of declarations.
TEST_F(VertexDeclaration, FlagFormsShareWithTheSameList)
{
    CVertexDeclaration* single = Manager().GetOrCreateDeclarationSingleStream(true, true, false, false, 2);
    EXPECT_EQ(Manager().GetOrCreateDeclarationSingleStream(true, true, false, false, 2), single);
    EXPECT_EQ(Manager().GetOrCreateDeclarationStream(single->GetElements()), single);

    CVertexDeclaration* multi = Manager().GetOrCreateDeclarationMutilStream(true, true, false, false, 2);
    EXPECT_EQ(Manager().GetOrCreateDeclarationStream(multi->GetElements()), multi);
    EXPECT_NE(Manager().GetOrCreateDeclarationSingleStream(true, true, false, false, 3), single);
    // Only three requests created something: the single stream layout, the multi stream one and
    // the variant with three texture sets. The rest found an existing declaration.
    EXPECT_EQ(Manager().GetDeclarationNum(), 3u);
}

// On DirectX 11 the colour flag yields an ARGB element, and sharing goes by that resolved type. A
// list with ARGB finds the flag form's declaration, while the same layout with UBYTE4 gets
// another.
TEST(VertexDeclarationColour, FlagFormHoldsTheColourTypeItsLayoutUses)
{
    CTestBackend backend(CRenderConfigManager::RS_DIRECTX11);
    CVertexDeclarationMananger& manager = *CVertexDeclarationMananger::GetInstance();
    CVertexDeclaration* flags = manager.GetOrCreateDeclarationSingleStream(true, false, true, false, 0);
    ASSERT_EQ(flags->GetElementCount(), 2);
    EXPECT_EQ(flags->GetElement(1).GetType(), VET_COLOUR_ARGB);
    const VertexElementList argb = {Element(0, 0, VET_FLOAT3, VES_POSITION),
                                    Element(0, 12, VET_COLOUR_ARGB, VES_DIFFUSE)};
    const VertexElementList bytes = {Element(0, 0, VET_FLOAT3, VES_POSITION), Element(0, 12, VET_UBYTE4, VES_DIFFUSE)};
    EXPECT_EQ(manager.GetOrCreateDeclarationStream(argb), flags);
    EXPECT_NE(manager.GetOrCreateDeclarationStream(bytes), flags);
}

// Covers which declarations the manager counts, how its memory figure is made up and who has to
// destroy what.
TEST_F(VertexDeclaration, OwnershipAndDestruction)
{
    CVertexDeclaration* made = Manager().CreateVertexDeclaration();
    made->AddElement(0, 0, VET_FLOAT3, VES_POSITION);
    // Unlike the GetOrCreate calls, this makes a declaration that the manager neither counts nor
    // shares, and its type stays general even though the list uses two sources.
    CVertexDeclaration* stream = Manager().CreateStreamVertexDeclaration(c_twoStreams);
    EXPECT_EQ(stream->GetElements(), c_twoStreams);
    EXPECT_EQ(stream->GetDeclarationType(), CVertexDeclaration::DT_GENERAL);
    Manager().GetOrCreateDeclarationSingleStream(true, false, false, false, 0);
    Manager().GetOrCreateDeclarationMutilStream(true, true, false, false, 0);
    EXPECT_EQ(Manager().GetDeclarationNum(), 3u) << "the stream declaration is the caller's";

    // The manager itself, one pointer for the declaration made directly, seven entries of the
    // shift table and one map entry for each of the two GetOrCreate layouts.
    const std::uint64_t bookkeeping = sizeof(CVertexDeclarationMananger) + sizeof(CVertexDeclaration*) +
        7 * sizeof(std::pair<const std::uint16_t, std::uint32_t>) +
        2 * sizeof(std::pair<const std::uint64_t, CVertexDeclaration*>);
    // Three declarations with 1, 1 and 2 elements. The caller's stream declaration is left out, as
    // it is in the count.
    const std::uint64_t declarations = 3 * sizeof(CVertexDeclaration) + (1 + 1 + 2) * sizeof(CVertexElement);
    EXPECT_EQ(made->GetManageredMemBytes(), sizeof(CVertexDeclaration) + sizeof(CVertexElement));
    EXPECT_EQ(Manager().GetManageredMemBytes(), bookkeeping + declarations);

    // The caller gives its declaration back through the manager, and the count of three does not
    // change. Passing null is allowed and does nothing.
    Manager().DestroyVertexDeclaration(stream);
    Manager().DestroyVertexDeclaration(nullptr);
    EXPECT_EQ(Manager().GetDeclarationNum(), 3u);
    Manager().DestroyAllDeclarations();
    EXPECT_EQ(Manager().GetDeclarationNum(), 0u);
    // Four were created: the direct one, the stream one and two layouts. One was destroyed by hand
    // and three by DestroyAllDeclarations; the null call adds no entry to the log.
    EXPECT_EQ(backend.Log().Count("CreateVertexDeclarationImpl"), 4);
    EXPECT_EQ(backend.Log().Count("DestroyVertexDeclarationImpl"), 4);
}

} // namespace
} // namespace kbe::test

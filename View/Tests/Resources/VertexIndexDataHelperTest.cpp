// The helpers that turn the host's plain attribute and index arrays into vertex and index data.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVertexIndexDataHelper.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kbe::test {
namespace {

// Must match the logged text exactly, since the test counts log entries by comparing the message.
const std::wstring c_shortList =
    L"An attribute list holds fewer entries than there are positions; the rest takes default values.";

// Reads the buffer's memory as T without checking the element size, so the caller has to name the
// type that the stream really holds.
template <class T>
std::vector<T> Contents(const CRefPtr<CVertexBuffer>& buffer)
{
    const auto* data = static_cast<const T*>(buffer->GetDataPtr());
    return std::vector<T>(data, data + buffer->GetElementNum());
}

// Members are destroyed in reverse order, so the backend declared first outlives the data and the
// helper that depend on it.
class VertexDataHelper : public ::testing::Test
{
protected:
    // Valid only while the fixture's backend exists, because that is what provides the instance.
    CVertexDeclarationMananger& Declarations() { return *CVertexDeclarationMananger::GetInstance(); }

    CTestBackend backend;
    CVertexBufferData out;
    CVertexBufferDataHelper helper;
};

// Export takes the vertex count from the positions, binds one buffer for each list that was set
// and picks the declaration with the matching flags.
TEST_F(VertexDataHelper, PositionsAndColoursBecomeTwoStreams)
{
    const std::vector<CVec3f> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}};
    const std::vector<CColor> colours = {CColor::Red, CColor::Green, CColor::Blue, CColor(1, 2, 3, 4)};
    helper.SetPositionList(positions);
    helper.SetColorArray(colours.data(), colours.size());
    // A start index and a leftover buffer at stream 4 are put in place first: Export must keep the
    // former and remove the latter.
    out.SetVertexStartIndex(2);
    out.GetVertexBufferBinding()->SetBinding(
        4, backend.BufferManager().CreateVertexBuffer(4, 1, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false));
    helper.Export(&out);

    EXPECT_EQ(out.GetVertexCount(), 4u);
    EXPECT_EQ(out.GetVertexStartIndex(), 2u) << "the start is the caller's";
    CVertexBufferBinding& binding = *out.GetVertexBufferBinding();
    ASSERT_EQ(binding.GetBufferCount(), 2u) << "earlier streams are removed";
    const CRefPtr<CVertexBuffer> p = binding.GetBuffer(0), c = binding.GetBuffer(1);
    EXPECT_EQ(p->GetElementSize(), 12u);
    EXPECT_EQ(c->GetElementSize(), 4u);
    EXPECT_EQ(p->GetType(), BT_MAIN_MEMORY);
    EXPECT_EQ(p->GetUsage(), BU_DYNAMIC) << "main memory reports its own usage";
    EXPECT_EQ(Contents<CVec3f>(p), positions);
    EXPECT_EQ(Contents<CColor>(c), colours);

    const CVertexDeclaration* d = out.GetVertexDeclaration();
    // Comparing pointers is enough, as the manager returns the same declaration for the same
    // flags. Without normals the colour moves up to source 1.
    EXPECT_EQ(d, Declarations().GetOrCreateDeclarationMutilStream(true, false, true, false, 0));
    ASSERT_EQ(d->GetElementCount(), 2);
    EXPECT_EQ(d->GetElement(0).GetSemantic(), VES_POSITION);
    EXPECT_EQ(d->GetElement(0).GetSource(), 0);
    EXPECT_EQ(d->GetElement(1).GetSemantic(), VES_DIFFUSE);
    EXPECT_EQ(d->GetElement(1).GetSource(), 1);
}

// The lists are set in the reverse of the layout order, which shows that the streams follow the
// declaration and not the order of the calls.
TEST_F(VertexDataHelper, StreamsFollowTheLayoutOrder)
{
    const std::vector<CVec3f> positions = {{1, 2, 3}, {4, 5, 6}};
    const std::vector<CVec3f> normals = {{0, 0, 1}, {0, 1, 0}};
    const std::vector<CVec3f> tangents = {{1, 0, 0}, {0, 0, -1}};
    const std::vector<CVec2f> coordinates = {{0.5f, 0.25f}, {1, 0}};
    const std::vector<CColor> colours = {CColor::White, CColor::Black};
    helper.SetTextureCoordList(coordinates.data(), coordinates.size());
    helper.SetTangentList(tangents.data(), tangents.size());
    helper.SetColorArray(colours);
    helper.SetNormalList(normals.data(), normals.size());
    helper.SetPositionList(positions.data(), positions.size());
    helper.Export(&out);

    const CVertexDeclaration* d = out.GetVertexDeclaration();
    EXPECT_EQ(d, Declarations().GetOrCreateDeclarationMutilStream(true, true, true, true, 1));
    CVertexBufferBinding& binding = *out.GetVertexBufferBinding();
    ASSERT_EQ(binding.GetBufferCount(), 5u);
    // Each stream's buffer must have the element size its declaration states: 12, 12, 4, 12 and 8
    // bytes. A mismatch would make a draw step through the data wrongly.
    for (std::uint16_t stream = 0; stream < 5; ++stream)
        EXPECT_EQ(d->FindElementsBySource(stream).at(0).GetSize(), binding.GetBuffer(stream)->GetElementSize())
            << stream;
    EXPECT_EQ(Contents<CVec3f>(binding.GetBuffer(0)), positions);
    EXPECT_EQ(Contents<CVec3f>(binding.GetBuffer(1)), normals);
    EXPECT_EQ(Contents<CColor>(binding.GetBuffer(2)), colours);
    EXPECT_EQ(Contents<CVec3f>(binding.GetBuffer(3)), tangents);
    EXPECT_EQ(Contents<CVec2f>(binding.GetBuffer(4)), coordinates);
}

// The vertex count comes from the positions alone, so two normals without positions give zero
// vertices. The normal stream is still declared and bound, at source 0, with an empty buffer.
TEST_F(VertexDataHelper, WithoutPositionsBuffersAreEmpty)
{
    helper.SetNormalList({{0, 0, 1}, {0, 1, 0}});
    helper.Export(&out);
    EXPECT_EQ(out.GetVertexCount(), 0u);
    ASSERT_EQ(out.GetVertexBufferBinding()->GetBufferCount(), 1u);
    EXPECT_EQ(out.GetVertexBufferBinding()->GetBuffer(0)->GetElementNum(), 0u);
    EXPECT_EQ(out.GetVertexDeclaration(),
              Declarations().GetOrCreateDeclarationMutilStream(false, true, false, false, 0));
}

// Every stream is fitted to the three positions. The single colour is filled up with two default
// colours, and the fourth texture coordinate is dropped.
TEST_F(VertexDataHelper, ListsOfOtherLengthsAreNeitherOverReadNorKept)
{
    // Has to exist before Export so that it catches the message.
    CLogCapture log;
    helper.SetPositionList({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    helper.SetColorArray({CColor::Red});
    helper.SetTextureCoordList({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    helper.Export(&out);
    CVertexBufferBinding& binding = *out.GetVertexBufferBinding();
    ASSERT_EQ(binding.GetBufferCount(), 3u);
    EXPECT_EQ(Contents<CColor>(binding.GetBuffer(1)), (std::vector<CColor>{CColor::Red, CColor(), CColor()}));
    EXPECT_EQ(Contents<CVec2f>(binding.GetBuffer(2)), (std::vector<CVec2f>{{1, 1}, {2, 2}, {3, 3}}));
    // One entry only: the short colour list is reported, the overlong coordinate list is not.
    EXPECT_EQ(log.Count(c_shortList, LL_INVALID_ARGUMENT), 1);
}

// The second export goes to the same target, so the two streams bound by the first must be removed
// and not just left unfilled. The declaration becomes the shared empty one.
TEST_F(VertexDataHelper, AfterClearNothingIsBound)
{
    helper.SetPositionList({{1, 1, 1}});
    helper.SetNormalList({{0, 0, 1}});
    helper.Export(&out);
    helper.Clear();
    helper.Export(&out);
    EXPECT_EQ(out.GetVertexCount(), 0u);
    EXPECT_EQ(out.GetVertexBufferBinding()->GetBufferCount(), 0u);
    EXPECT_EQ(out.GetVertexDeclaration(),
              Declarations().GetOrCreateDeclarationMutilStream(false, false, false, false, 0));
    EXPECT_EQ(out.GetVertexDeclaration()->GetElementCount(), 0);
}

// Both a null target and a target built without a binding must throw.
TEST_F(VertexDataHelper, ExportNeedsABinding)
{
    EXPECT_THROW(helper.Export(nullptr), CErrorException);
    CVertexBufferData unbound(nullptr, nullptr, true);
    EXPECT_THROW(helper.Export(&unbound), CErrorException);
}

class IndexDataHelper : public ::testing::Test
{
protected:
    // Checks the index width against the size of T before the memory is read as T. It also expects
    // the index count to cover the whole buffer and the start to be 0.
    template <class T>
    std::vector<T> Exported()
    {
        const CRefPtr<CIndexBuffer>& buffer = out.GetIndexBuffer();
        EXPECT_EQ(buffer->GetIndexBit(), sizeof(T) == 2 ? IB_16BIT : IB_32BIT);
        EXPECT_EQ(buffer->GetType(), BT_MAIN_MEMORY);
        EXPECT_EQ(out.GetStartIndex(), 0u);
        EXPECT_EQ(out.GetIndexCount(), buffer->GetElementNum());
        const auto* data = static_cast<const T*>(buffer->GetDataPtr());
        return std::vector<T>(data, data + buffer->GetElementNum());
    }

    CTestBackend backend;
    CIndexBufferData out;
    CIndexBufferDataHelper helper;
};

// When both widths are set, the 32-bit list is exported and the 16-bit one is ignored. The value
// 70000 would not fit in 16 bits.
TEST_F(IndexDataHelper, TheWideListWins)
{
    helper.SetIndexList(std::vector<std::uint16_t>{1, 2, 3});
    helper.SetIndexList(std::vector<std::uint32_t>{70000, 5});
    // Export must set this back to 0, unlike the vertex helper, which leaves the caller's start
    // alone.
    out.SetStartIndex(9);
    helper.Export(&out);
    EXPECT_EQ(Exported<std::uint32_t>(), (std::vector<std::uint32_t>{70000, 5}));

    // Signed indices replace the wide list and keep their bits, so -1 arrives as 0xFFFFFFFF.
    helper.SetIndexList(std::vector<std::int32_t>{-1, 2});
    helper.Export(&out);
    EXPECT_EQ(Exported<std::uint32_t>(), (std::vector<std::uint32_t>{0xFFFFFFFFu, 2}));
}

// With no wide list set, the indices stay 16 bits wide.
TEST_F(IndexDataHelper, NarrowListAlone)
{
    const std::uint16_t narrow[] = {4, 5, 6, 7};
    helper.SetIndexList(narrow, 4);
    helper.Export(&out);
    EXPECT_EQ(Exported<std::uint16_t>(), (std::vector<std::uint16_t>{4, 5, 6, 7}));
}

// The caller's vector and the helper's list trade places. The helper's was empty, so the caller is
// left with an empty vector.
TEST_F(IndexDataHelper, SwapExchangesWithoutCopying)
{
    std::vector<std::uint32_t> wide = {8, 9};
    const std::uint32_t* storage = wide.data();
    helper.SwapIndexList(wide);
    EXPECT_TRUE(wide.empty());
    helper.Export(&out);
    EXPECT_EQ(Exported<std::uint32_t>(), (std::vector<std::uint32_t>{8, 9}));
    std::vector<std::uint32_t> back;
    // Getting the same storage address back shows that neither the swaps nor the export
    // reallocated the list. It also leaves the wide list empty, without which the narrow list
    // below would not be exported.
    helper.SwapIndexList(back);
    EXPECT_EQ(back.data(), storage);

    std::vector<std::uint16_t> narrow = {3};
    helper.SwapIndexList(narrow);
    helper.Export(&out);
    EXPECT_EQ(Exported<std::uint16_t>(), (std::vector<std::uint16_t>{3}));
}

// With both lists empty, Export leaves the earlier index buffer and count in place, whereas the
// vertex helper removes its streams after Clear.
TEST_F(IndexDataHelper, EmptyListsChangeNothing)
{
    const std::uint32_t wide[] = {1, 2, 3};
    helper.SetIndexList(wide, 3);
    helper.Export(&out);
    const CRefPtr<CIndexBuffer> first = out.GetIndexBuffer();
    helper.Clear();
    helper.Export(&out);
    EXPECT_EQ(out.GetIndexBuffer(), first);
    EXPECT_EQ(out.GetIndexCount(), 3u);
    // The lists are still empty here, so a null target is refused even when there is nothing to
    // export.
    EXPECT_THROW(helper.Export(nullptr), CErrorException);
}

} // namespace
} // namespace kbe::test

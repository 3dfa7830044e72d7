/*
 * Checks how a CRenderableBuffer stores vertices, normals, indices and texture coordinate groups:
 * when its lists grow, what a reset or a second AllocateMemory leaves in place, and what survives
 * a failed allocation. Two small generators supply numbered values, so a lost or moved entry shows
 * up as a wrong x. Sizes and capacities are compared exactly, which ties the expected numbers to
 * the doubling rule. The last test lowers the address space limit of the whole process and has to
 * put it back.
 */
#include <Brannick/GRenderableBuffer.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kbe {
namespace {

// x counts up by one from first: Vectors(3, 7) holds 7, 8, 9. An append that starts where the
// previous one ended thus makes x equal to the index over the whole list. The temporary whose
// data() the tests pass lives until the add has returned.
std::vector<CVec3f> Vectors(unsigned count, float first)
{
    std::vector<CVec3f> values;
    for (unsigned i = 0; i < count; ++i)
        values.emplace_back(first + float(i), 0.0f, 0.0f);
    return values;
}

std::vector<CVec2f> Coordinates(unsigned count, float first)
{
    std::vector<CVec2f> values;
    for (unsigned i = 0; i < count; ++i)
        values.emplace_back(first + float(i), 1.0f);
    return values;
}

// A list of capacity 4 holding 3, appended 10 more, doubles to 16 and keeps its order; a
// list without storage starts at what the append needs, and doubles from there.
TEST(RenderableBuffer, ListsDoubleUntilTheAppendFits)
{
    CRenderableBuffer buffer;
    buffer.AllocateMemory(0, 0, 4, 0, 0, 0, 0, 0);
    ASSERT_TRUE(buffer.AddToTriList(Vectors(3, 0).data(), 3));
    ASSERT_TRUE(buffer.AddToTriList(Vectors(10, 3).data(), 10));
    EXPECT_EQ(buffer.GetTriVertexListCapacity(), 16u);
    ASSERT_EQ(buffer.GetTriVertexListSize(), 13u);
    for (unsigned i = 0; i < 13; ++i)
        EXPECT_EQ(buffer.GetTriVertexList()[i].x, float(i));

    CRenderableBuffer fresh;
    ASSERT_TRUE(fresh.AddToTriList(Vectors(5, 0).data(), 5));
    EXPECT_EQ(fresh.GetTriVertexListCapacity(), 5u);
    // 6 entries are needed and 5 fit, so one doubling gives 10 rather than the exact 6.
    ASSERT_TRUE(fresh.AddToTriList(Vectors(1, 5).data(), 1));
    EXPECT_EQ(fresh.GetTriVertexListCapacity(), 10u);
    ASSERT_TRUE(fresh.AddToNormalList(Vectors(2, 0).data(), 2));
    EXPECT_EQ(fresh.GetNormalListSize(), 2u);
}

// One index into a full list doubles it once; into a list without storage it starts at 1.
TEST(RenderableBuffer, SingleIndices)
{
    CRenderableBuffer buffer;
    buffer.AllocateMemory(0, 0, 0, 8, 0, 0, 0, 0);
    const std::vector<unsigned> eight{0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(buffer.AddToIndexList(eight.data(), 8));
    ASSERT_TRUE(buffer.AddToIndexList(7u));
    EXPECT_EQ(buffer.GetTriIndexListCapacity(), 16u);
    EXPECT_EQ(buffer.GetTriVertexIndexSize(), 9u);
    EXPECT_EQ(buffer.GetTriIndexList()[8], 7u);

    CRenderableBuffer fresh;
    // The capacity runs 1, 2, 4 over these adds, so it ends at 4 with only 3 indices stored.
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_TRUE(fresh.AddToIndexList(i));
    EXPECT_EQ(fresh.GetTriIndexListCapacity(), 4u);
    EXPECT_EQ(fresh.GetTriIndexList()[2], 2u);
}

// Groups grow as lists do; the table grows to reach a group beyond it, keeping the groups it
// held; a new group starts with 16 coordinates.
TEST(RenderableBuffer, TextureGroups)
{
    CRenderableBuffer buffer;
    buffer.AllocateMemory(0, 0, 0, 0, 0, 2, 4, 0);
    EXPECT_EQ(buffer.GetTexGroupCount(), 0u);
    ASSERT_TRUE(buffer.AddDataToTexList(Coordinates(6, 0).data(), 6, 0));
    EXPECT_EQ(buffer.GetTexGroupCapacityList()[0], 8u);
    EXPECT_EQ(buffer.GetTexGroupSizeList()[0], 6u);
    EXPECT_EQ(buffer.GetTexGroupCount(), 1u);
    ASSERT_TRUE(buffer.AddDataToTexList(Coordinates(1, 6).data(), 1, 0));
    EXPECT_EQ(buffer.GetTexGroupCount(), 1u);
    ASSERT_TRUE(buffer.AddDataToTexList(Coordinates(2, 100).data(), 2, 1));

    // Group 3 needs a table of 4 entries where there are 2. Group 2 is skipped, and groups 0 and 1
    // are read back below to show that the larger table still leads to their coordinates.
    ASSERT_TRUE(buffer.AddDataToTexList(Coordinates(6, 50).data(), 6, 3));
    EXPECT_EQ(buffer.GetTexGroupTableCapacity(), 4u);
    EXPECT_EQ(buffer.GetTexGroupCapacityList()[3], 16u);
    EXPECT_EQ(buffer.GetTexList()[3][5].x, 55.0f);
    ASSERT_EQ(buffer.GetTexGroupSizeList()[0], 7u);
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(buffer.GetTexList()[0][i].x, float(i));
    EXPECT_EQ(buffer.GetTexList()[1][1].x, 101.0f);

    CRenderableBuffer fresh;
    // Only group 1 gets data, so the table needs 2 entries while the count is 1: the count is not
    // the highest group index plus one.
    ASSERT_TRUE(fresh.AddDataToTexList(Coordinates(3, 0).data(), 3, 1));
    EXPECT_EQ(fresh.GetTexGroupTableCapacity(), 2u);
    EXPECT_EQ(fresh.GetTexGroupCount(), 1u);
}

// Reset keeps every capacity and the next appends reuse the storage.
TEST(RenderableBuffer, ResetKeepsTheStorage)
{
    CRenderableBuffer buffer;
    buffer.AllocateMemory(0, 0, 4, 4, 0, 1, 4, 0);
    ASSERT_TRUE(buffer.AddToTriList(Vectors(3, 0).data(), 3));
    ASSERT_TRUE(buffer.AddToIndexList(1u));
    ASSERT_TRUE(buffer.AddDataToTexList(Coordinates(3, 0).data(), 3, 0));
    const CVec3f* storage = buffer.GetTriVertexList();
    buffer.Reset();
    EXPECT_EQ(buffer.GetTriVertexListSize(), 0u);
    EXPECT_EQ(buffer.GetTriVertexIndexSize(), 0u);
    EXPECT_EQ(buffer.GetTexGroupCount(), 0u);
    EXPECT_EQ(buffer.GetTexGroupSizeList()[0], 0u);
    EXPECT_EQ(buffer.GetTriVertexListCapacity(), 4u);
    ASSERT_TRUE(buffer.AddToTriList(Vectors(4, 9).data(), 4));
    EXPECT_EQ(buffer.GetTriVertexList(), storage);
    EXPECT_EQ(buffer.GetTriVertexList()[0].x, 9.0f);
    // AllocateMemory leaves lists with storage alone.
    buffer.AllocateMemory(0, 0, 64, 64, 0, 8, 64, 0);
    EXPECT_EQ(buffer.GetTriVertexListCapacity(), 4u);
    EXPECT_EQ(buffer.GetTexGroupTableCapacity(), 1u);
}

// Virtual size of the process in bytes, from a line whose number is in kB. The 7 skips the label;
// stoull passes over the blanks and stops at the unit. Answers 0 when the file or the line is not
// there.
std::uint64_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// When storage cannot be had, the add answers false and the list keeps its storage, size and
// capacity.
TEST(RenderableBuffer, AFailedAllocationKeepsTheList)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators abort instead of failing an allocation";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "sanitizer allocators abort instead of failing an allocation";
#endif
#endif
    CRenderableBuffer buffer;
    ASSERT_TRUE(buffer.AddToTriList(Vectors(3, 0).data(), 3));
    const std::vector<CVec3f> many(8 * 1024 * 1024); // 96 MiB
    const CVec3f* storage = buffer.GetTriVertexList();

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    // Leaves 16 MiB of headroom. Doubling 3 until 8388611 entries fit asks for 12582912, or 144
    // MiB at 12 bytes each. Only the soft limit moves, so the process may raise it again without
    // privileges.
    tight.rlim_cur = AddressSpaceInUse() + 16 * 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    // The answers go into plain bools and are tested once the old limit is back, because reporting
    // a failed expectation needs memory too.
    const bool added = buffer.AddToTriList(many.data(), unsigned(many.size()));
    const bool grouped = buffer.AddDataToTexList(reinterpret_cast<const CVec2f*>(many.data()), 12 * 1024 * 1024, 0);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);

    EXPECT_FALSE(added);
    EXPECT_FALSE(grouped);
    EXPECT_EQ(buffer.GetTexGroupCount(), 0u);
    EXPECT_EQ(buffer.GetTriVertexList(), storage);
    EXPECT_EQ(buffer.GetTriVertexListSize(), 3u);
    EXPECT_EQ(buffer.GetTriVertexListCapacity(), 3u);
    EXPECT_EQ(buffer.GetTriVertexList()[2].x, 2.0f);
}

} // namespace
} // namespace kbe

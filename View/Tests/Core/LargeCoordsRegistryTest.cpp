// The large-coordinate registry: its settings, records and exemptions, and use from cull
// workers.

#include "Support/TestRenderables.h"

#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kbe {

// A declaration is enough because the tests pass camera pointers around and compare them, but
// never look inside one.
class CCamera;

namespace {

// Every case starts from an empty registry with the settings of a fresh one.
class LargeCoordsRegistry : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // The registry is one object for the whole process, so whatever a case leaves in it would
        // reach the next case. clear() empties the maps but keeps the settings, which is why each
        // setting is put back by its own call.
        CLargeCoordsGlobalManager& r = Registry();
        r.clear();
        r.EnableLargeCoordsFix(false);
        r.SetCurrentCamera(nullptr);
        r.SetUpdateRefCameraLen(100000.0);
        r.EnableRecomputeAbsTransform(false);
    }
    static CLargeCoordsGlobalManager& Registry() { return CSingleton<CLargeCoordsGlobalManager>::GetInstance(); }

    // These serve purely as distinct addresses to use as keys; their int values are never read.
    // TearDown clears the registry before this storage goes away with the fixture.
    int m_objects[4] = {};
};

TEST_F(LargeCoordsRegistry, FreshRecordsAndSettings)
{
    CLargeCoordsGlobalManager& r = Registry();
    EXPECT_EQ(CSingleton<CLargeCoordsGlobalManager>::GetInstancePtr(), &r);
    EXPECT_FALSE(r.IsLargeCoordsFixEnable());
    EXPECT_EQ(r.GetUpdateRefCameraLen(), 100000.0);
    EXPECT_EQ(r.GetCurrentCamera(), nullptr);
    EXPECT_FALSE(r.IsRecomputeAbsTransform());
    EXPECT_EQ(r.GetLargeCoordsNodeInfo(&m_objects[0]), nullptr);
    EXPECT_FALSE(r.IsNodeOrRendMaped(&m_objects[0]));

    CLargeCoordsNodeInfo* record = r.AddLargeCoordsNodeInfo(&m_objects[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->fixed);
    EXPECT_EQ(record->offset, CVec3<double>(0, 0, 0));
    // With -100000 on each axis the point lies about 173205 from the origin, further than the
    // default update length of 100000.
    EXPECT_EQ(record->refPoint, CVec3<double>(-100000, -100000, -100000));
    EXPECT_TRUE(record->matrix.IsIdentity(0.0f));
    // A second add has to return the existing record, not a new one, so callers may add without
    // looking first and state already stored in the record survives.
    EXPECT_EQ(r.AddLargeCoordsNodeInfo(&m_objects[0]), record) << "one record per object";
    EXPECT_EQ(r.GetLargeCoordsNodeInfo(&m_objects[0]), record);
    EXPECT_TRUE(r.IsNodeOrRendMaped(&m_objects[0]));
    EXPECT_FALSE(r.IsNodeOrRendMaped(&m_objects[1]));
}

TEST_F(LargeCoordsRegistry, ExemptionsAreSeparateFromRecords)
{
    CLargeCoordsGlobalManager& r = Registry();
    // Null has to be tolerated with either flag. Elsewhere true is passed just for real
    // renderables, as the plain ints in m_objects must not be treated as one.
    r.Add2ExemptMap(nullptr, false);
    r.Add2ExemptMap(nullptr, true);
    r.Add2ExemptMap(&m_objects[0], false);
    r.Add2ExemptMap(&m_objects[0], false);
    EXPECT_TRUE(r.IsNodeOrRendExemptMaped(&m_objects[0]));
    EXPECT_FALSE(r.IsNodeOrRendMaped(&m_objects[0]));
    EXPECT_FALSE(r.IsNodeOrRendExemptMaped(&m_objects[1]));

    const CRefPtr<test::CTestRenderable> renderable = new test::CTestRenderable;
    r.Add2ExemptMap(renderable.get(), true);
    EXPECT_TRUE(r.IsNodeOrRendExemptMaped(renderable.get()));
}

TEST_F(LargeCoordsRegistry, ClearEmptiesBothMapsAndKeepsSettings)
{
    CLargeCoordsGlobalManager& r = Registry();
    // The address of an int stands in for a camera. This works because the pointer is merely
    // stored and compared, so it must never be dereferenced.
    auto* camera = reinterpret_cast<CCamera*>(&m_objects[3]);
    r.EnableLargeCoordsFix(true);
    r.SetCurrentCamera(camera);
    r.SetUpdateRefCameraLen(5000.0);
    r.AddLargeCoordsNodeInfo(&m_objects[0]);
    r.Add2ExemptMap(&m_objects[1], false);
    r.clear();
    EXPECT_FALSE(r.IsNodeOrRendMaped(&m_objects[0]));
    EXPECT_FALSE(r.IsNodeOrRendExemptMaped(&m_objects[1]));
    EXPECT_TRUE(r.IsLargeCoordsFixEnable());
    EXPECT_EQ(r.GetCurrentCamera(), camera);
    EXPECT_EQ(r.GetUpdateRefCameraLen(), 5000.0);
}

// Objects are known by address: one that goes takes its record and exemption with it, so a
// later object at the same address starts unmapped.
TEST_F(LargeCoordsRegistry, ObjectsThatGoLeaveNoEntryBehind)
{
    CLargeCoordsGlobalManager& r = Registry();
    // Writing through the result without a check relies on the add call never returning null.
    r.AddLargeCoordsNodeInfo(&m_objects[0])->fixed = true;
    r.Add2ExemptMap(&m_objects[0], false);
    r.RemoveNodeOrRend(&m_objects[0]);
    // This address was never added, so removal has to accept unknown objects without effect.
    r.RemoveNodeOrRend(&m_objects[2]);
    EXPECT_FALSE(r.IsNodeOrRendMaped(&m_objects[0]));
    EXPECT_FALSE(r.IsNodeOrRendExemptMaped(&m_objects[0]));

    // Kept outside the block so that the address can still be looked up after the renderable is
    // gone. From then on it is just a key and must not be dereferenced.
    void* address = nullptr;
    {
        const CRefPtr<test::CTestRenderable> renderable = new test::CTestRenderable;
        address = renderable.get();
        r.AddLargeCoordsNodeInfo(address);
        r.Add2ExemptMap(address, true);
    }
    EXPECT_FALSE(r.IsNodeOrRendMaped(address)) << "a renderable leaves the registry when it is destroyed";
    EXPECT_FALSE(r.IsNodeOrRendExemptMaped(address));
}

// Cull workers re-base and look up nodes while others do the same (the sanitizer builds
// check the access).
TEST_F(LargeCoordsRegistry, WorkersUseItAtTheSameTime)
{
    constexpr int c_workers = 8;
    constexpr int c_objects = 200;
    // Sized in full before any thread starts, so element addresses stay fixed. Each worker keeps
    // to its own row: keys never collide between threads, and the registry is what they share.
    std::vector<std::vector<int>> objects(c_workers, std::vector<int>(c_objects));
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < c_workers; ++w)
        workers.emplace_back([&, w] {
            CLargeCoordsGlobalManager& r = Registry();
            for (int i = 0; i < c_objects; ++i) {
                void* object = &objects[w][i];
                r.AddLargeCoordsNodeInfo(object)->fixed = true;
                // Removal comes last and drops both kinds of entry. For example, 0 is exempted and
                // then removed, 1 keeps a record, 2 loses its record, and 3 keeps a record and an
                // exemption.
                if (i % 3 == 0)
                    r.Add2ExemptMap(object, false);
                if (i % 2 == 0)
                    r.RemoveNodeOrRend(object);
            }
            for (int i = 0; i < c_objects; ++i) {
                void* object = &objects[w][i];
                // The record is read after the lookup has returned, while other workers may still
                // add and remove entries, so those changes must not move or free it.
                const CLargeCoordsNodeInfo* record = r.GetLargeCoordsNodeInfo(object);
                // Odd indexes must still have a record with the flag set, even ones none.
                // Mismatches are counted and asserted once at the end.
                if ((record != nullptr) != (i % 2 != 0) || (record && !record->fixed))
                    ++wrong;
                if (r.IsNodeOrRendExemptMaped(object) != (i % 3 == 0 && i % 2 != 0))
                    ++wrong;
            }
        });
    // Joining comes first because the workers hold references to the vectors and the counter, and
    // the total is final only after the last one ends.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace kbe

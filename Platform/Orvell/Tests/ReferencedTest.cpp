/*
 * Checks intrusive reference counting: the count lives in the object, and CRefPtr raises and
 * lowers it. The tests pass CTracked objects through copies, assignments, moves and threads, then
 * compare the stored count and a death counter with the expected values. A new object starts at
 * zero, so the first pointer to take it becomes its sole owner.
 */
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kbe {
namespace {

// Counts destructions and, optionally, drops a reference it holds when it dies.
class CTracked : public CReferenced
{
public:
    explicit CTracked(int* deaths) : m_deaths(deaths) { }
    // Runs before child is destroyed, so a parent is counted before any child that dies with it.
    ~CTracked() override { ++*m_deaths; }
    CRefPtr<CTracked> child;

private:
    // Borrowed from the test, so the int must outlive the object. It is a plain int, and the
    // threaded test therefore lets the last reference go only after joining.
    int* m_deaths;
};

TEST(CReferenced, StartsUnreferencedAndDiesWithTheLastReference)
{
    int deaths = 0;
    auto* object = new CTracked(&deaths);
    EXPECT_EQ(object->GetRefCount(), 0);
    {
        CRefPtr<CTracked> a(object);
        CRefPtr<CTracked> b = a;
        EXPECT_EQ(object->GetRefCount(), 2);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(CReferenced, CopyIsANewUnreferencedObject)
{
    int deaths = 0;
    CRefPtr<CTracked> original(new CTracked(&deaths));
    // Lives on the stack, so no CRefPtr may own it: dropping the last reference would delete it.
    CTracked copy(*original);
    EXPECT_EQ(copy.GetRefCount(), 0);
    copy = *original;
    EXPECT_EQ(copy.GetRefCount(), 0);
    EXPECT_EQ(original->GetRefCount(), 1);
}

TEST(CReferenced, UnrefNoDeleteNeverDeletes)
{
    int deaths = 0;
    auto* object = new CTracked(&deaths);
    object->Ref();
    EXPECT_EQ(object->UnrefNoDelete(), 0);
    EXPECT_EQ(deaths, 0);
    delete object;
}

TEST(CRefPtr, AssignmentReferencesTheNewObjectBeforeReleasingTheOld)
{
    // The parent holds the only reference to the child; assigning the child to the pointer
    // that holds the parent would delete the child too if the old object went first.
    int deaths = 0;
    CRefPtr<CTracked> p(new CTracked(&deaths));
    p->child = new CTracked(&deaths);
    // The child's count goes from 1 to 2, then back to 1 when the dying parent drops its own
    // reference.
    p = p->child;
    EXPECT_EQ(deaths, 1);
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p->GetRefCount(), 1);
}

TEST(CRefPtr, SelfAssignmentKeepsTheObject)
{
    int deaths = 0;
    CRefPtr<CTracked> p(new CTracked(&deaths));
    CRefPtr<CTracked>& alias = p;
    p = alias;
    p = p.get();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->GetRefCount(), 1);
}

TEST(CRefPtr, MoveResetAndRelease)
{
    int deaths = 0;
    CRefPtr<CTracked> a(new CTracked(&deaths));
    CRefPtr<CTracked> b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b->GetRefCount(), 1);

    CTracked* raw = b.release();
    EXPECT_FALSE(b.valid());
    EXPECT_EQ(raw->GetRefCount(), 0);
    EXPECT_EQ(deaths, 0);
    // release() left the count at 0 without deleting, so this assignment makes b the sole owner
    // again and reset() can delete.
    b = raw;
    b.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(CReferenced, CountIsExactUnderConcurrentCopies)
{
    int deaths = 0;
    CRefPtr<CTracked> shared(new CTracked(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Each pass adds and drops one reference, 80000 pairs over the eight threads; a
                // lost update would leave the final count off 1.
                CRefPtr<CTracked> copy = shared;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared.reset();
    EXPECT_EQ(deaths, 1);
}

} // namespace
} // namespace kbe

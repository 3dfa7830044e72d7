// Stream bindings and their manager, vertex and index data (construction, binding ownership,
// clone and copy, checked vertex by vertex) and the triangle-list reorder.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GDefaultHardwareBuffer.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace kbe::test {
namespace {

// Shared by the buffers these tests create, so the deep clone check on GetUsage has a known value
// that must carry over to the copy.
constexpr EnBufferUsage c_usage = BU_STATIC_WRITE_ONLY;

// GoogleTest builds a new fixture for each test, so the backend is set up before the test body and
// torn down after the body's locals are gone. The exact binding counts below rely on this: each
// test expects the binding manager to start out empty. The two accessors dereference GetInstance()
// unchecked, so they may only be used while the managers exist.
class VertexData : public ::testing::Test
{
protected:
    CVertexBufferBindingMananger& Bindings() { return *CVertexBufferBindingMananger::GetInstance(); }
    CVertexDeclarationMananger& Declarations() { return *CVertexDeclarationMananger::GetInstance(); }

    /// A main-memory buffer of floats first, first + 1, ...
    CRefPtr<CVertexBuffer> Floats(std::uint64_t count, float first, EnBufferType type = BT_MAIN_MEMORY)
    {
        // The element size of 4 bytes is one float, so count is the number of floats as well as of
        // elements. Floats(3, 10) gives a buffer holding 10, 11, 12.
        CRefPtr<CVertexBuffer> buffer = backend.BufferManager().CreateVertexBuffer(4, count, c_usage, type, false);
        std::vector<float> values(count);
        std::iota(values.begin(), values.end(), first);
        buffer->WriteData(values.data());
        return buffer;
    }
    // Reads a buffer back as floats, which is right only for elements of 4 bytes. The result is a
    // copy, so a later write to the buffer doesn't change a vector already taken.
    static std::vector<float> Values(CHardwareBuffer& buffer)
    {
        const auto* data = static_cast<const float*>(buffer.GetDataPtr());
        return std::vector<float>(data, data + buffer.GetElementNum());
    }

    CTestBackend backend;
};

TEST_F(VertexData, BindingSlots)
{
    CVertexBufferBinding* binding = Bindings().CreateVertexBufferBinding();
    const CRefPtr<CVertexBuffer> b = Floats(1, 0);
    // Setting a slot past the end grows the binding: slot 3 on an empty one gives four slots, 0 to
    // 3, with the first three empty.
    binding->SetBinding(3, b);
    EXPECT_EQ(binding->GetBufferCount(), 4u);
    // IsBufferBound only tells whether the slot lies within the count. Slot 1 counts as bound
    // although its buffer is null, so callers still have to check GetBuffer.
    EXPECT_TRUE(binding->IsBufferBound(1));
    EXPECT_EQ(binding->GetBuffer(1), nullptr);
    EXPECT_EQ(binding->GetBuffer(3), b);
    // Slot 4 is the first one past the end. Asking for its buffer yields null and doesn't grow the
    // binding.
    EXPECT_FALSE(binding->IsBufferBound(4));
    EXPECT_EQ(binding->GetBuffer(4), nullptr);

    // Setting null empties the slot but doesn't shrink the binding, even when it is the last slot.
    binding->SetBinding(3, nullptr);
    EXPECT_EQ(binding->GetBufferCount(), 4u);
    EXPECT_EQ(binding->GetBuffer(3), nullptr);

    binding->RemoveAllBindings();
    const CRefPtr<CVertexBuffer> p = Floats(1, 0), q = Floats(1, 0);
    binding->AddBinding(p);
    binding->AddBinding(nullptr);
    binding->AddBinding(q);
    ASSERT_EQ(binding->GetBufferCount(), 2u) << "a null buffer is not appended";
    // Unlike SetBinding, ModifyBinding neither clears a slot with null nor grows the binding. Both
    // calls are ignored: the first has a null buffer, the second an index equal to the count of 2.
    binding->ModifyBinding(1, nullptr);
    binding->ModifyBinding(2, p);
    EXPECT_EQ(binding->GetBuffer(1), q);
    EXPECT_EQ(binding->GetBufferCount(), 2u);
    // Removing a slot closes the gap, so q moves from slot 1 to slot 0. Slot numbers held by a
    // caller are stale after this.
    binding->RemoveBinding(0);
    ASSERT_EQ(binding->GetBufferCount(), 1u);
    EXPECT_EQ(binding->GetBuffer(0), q);
    // An index past the end is ignored.
    binding->RemoveBinding(5);
    EXPECT_EQ(binding->GetBufferCount(), 1u);
}

TEST_F(VertexData, BindingHoldsBuffersUntilDestroyed)
{
    CVertexBufferBinding* binding = Bindings().CreateVertexBufferBinding();
    CRefPtr<CVertexBuffer> buffer = Floats(4, 0);
    binding->SetBinding(0, buffer);
    // Binding the same buffer to the same slot again must leave the count balanced: one reference
    // for the local variable and one for the slot.
    binding->SetBinding(0, buffer);
    EXPECT_EQ(buffer->GetRefCount(), 2);
    EXPECT_FALSE(binding->GetHasInstanceData());
    CRefPtr<CVertexBuffer> instances = Floats(4, 0);
    // The step rate is in place before the buffer is bound, so the check holds whether the binding
    // works out its instance flag at that moment or when asked.
    instances->SetInstanceDataStepRate(1);
    binding->SetBinding(2, instances);
    EXPECT_TRUE(binding->GetHasInstanceData());

    // Slot 1 was skipped but still takes a pointer, hence three for slots 0 to 2. The memory of
    // the buffers themselves is not part of the figure.
    EXPECT_EQ(binding->GetManageredMemBytes(), sizeof(CVertexBufferBinding) + 3 * sizeof(void*));
    EXPECT_EQ(Bindings().GetManageredMemBytes(),
              sizeof(CVertexBufferBindingMananger) + binding->GetManageredMemBytes());

    EXPECT_EQ(Bindings().GetBindingNum(), 1u);
    Bindings().DestoryVertexBufferBinding(binding);
    // This pointer was already given up by the call before, so the manager must recognise that it
    // no longer knows the address without reading through it. Null is accepted too.
    Bindings().DestoryVertexBufferBinding(binding);
    Bindings().DestoryVertexBufferBinding(nullptr);
    EXPECT_EQ(Bindings().GetBindingNum(), 0u);
    // Destroying the binding released its reference, which leaves the local one.
    EXPECT_EQ(buffer->GetRefCount(), 1);
}

TEST_F(VertexData, Constructors)
{
    {
        CVertexBufferData data;
        // Declarations are looked up or created by their arguments, so equal arguments give the
        // same object and comparing pointers is enough. The default constructor matches the
        // multi-stream declaration with nothing switched on.
        EXPECT_EQ(data.GetVertexDeclaration(),
                  Declarations().GetOrCreateDeclarationMutilStream(false, false, false, false, 0));
        ASSERT_NE(data.GetVertexBufferBinding(), nullptr);
        EXPECT_EQ(data.GetVertexStartIndex(), 0u);
        EXPECT_EQ(data.GetVertexCount(), 0u);
        EXPECT_EQ(Bindings().GetBindingNum(), 1u);
    }
    EXPECT_EQ(Bindings().GetBindingNum(), 0u) << "an owned binding goes with its data";

    // The last argument picks the layout: true for a single stream, false for one spread over
    // several. The other arguments are passed on to the declaration manager unchanged.
    CVertexBufferData single(true, false, true, false, 1, true);
    EXPECT_EQ(single.GetVertexDeclaration(),
              Declarations().GetOrCreateDeclarationSingleStream(true, false, true, false, 1));
    CVertexBufferData multi(true, false, true, false, 1, false);
    EXPECT_EQ(multi.GetVertexDeclaration(),
              Declarations().GetOrCreateDeclarationMutilStream(true, false, true, false, 1));

    CVertexBufferBinding* foreign = Bindings().CreateVertexBufferBinding();
    const CRefPtr<CVertexBuffer> p = Floats(2, 0);
    foreign->SetBinding(1, p);
    {
        // With true the data uses the foreign binding itself and doesn't own it. With false, as
        // for the next object, it makes a binding of its own and copies the slots, so both
        // bindings then refer to the same buffers.
        CVertexBufferData shared(single.GetVertexDeclaration(), foreign, true);
        EXPECT_EQ(shared.GetVertexBufferBinding(), foreign);
        CVertexBufferData own(single.GetVertexDeclaration(), foreign, false);
        CVertexBufferBinding* copy = own.GetVertexBufferBinding();
        ASSERT_NE(copy, foreign);
        EXPECT_EQ(copy->GetBufferCount(), 2u);
        EXPECT_EQ(copy->GetBuffer(1), p);
        // A null binding stays null even when a copy is asked for; no empty binding is made in its
        // place.
        CVertexBufferData none(nullptr, nullptr, false);
        EXPECT_EQ(none.GetVertexBufferBinding(), nullptr);
    }
    // The three are those of single, multi and foreign. The copy made for own went away with it at
    // the end of the block.
    EXPECT_EQ(Bindings().GetBindingNum(), 3u) << "the shared binding stays with its owner";
    EXPECT_EQ(foreign->GetBuffer(1), p);
}

// A plain TEST without the fixture, so no backend is set up here. Construction has to leave both
// pointers null, and cloning and destruction have to cope with that.
TEST(VertexDataWithoutBackend, MakesNothingAndFreesNothing)
{
    CVertexBufferData data;
    EXPECT_EQ(data.GetVertexDeclaration(), nullptr);
    EXPECT_EQ(data.GetVertexBufferBinding(), nullptr);
    EXPECT_EQ(data.Clone(true)->GetVertexBufferBinding(), nullptr);
}

TEST_F(VertexData, ShallowCloneSharesBuffersDeepCloneCopiesThem)
{
    CVertexBufferData source(true, true, false, false, 0, false);
    // Slot 1 is left empty on purpose, so that cloning has to step over a null buffer between two
    // real ones.
    source.GetVertexBufferBinding()->SetBinding(0, Floats(3, 10));
    source.GetVertexBufferBinding()->SetBinding(2, Floats(3, 20));
    source.SetVertexStartIndex(1);
    source.SetVertexCount(2);

    const std::unique_ptr<CVertexBufferData> shallow = source.Clone(false);
    const std::unique_ptr<CVertexBufferData> deep = source.Clone(true);
    for (const CVertexBufferData* clone : {shallow.get(), deep.get()}) {
        EXPECT_EQ(clone->GetVertexDeclaration(), source.GetVertexDeclaration());
        EXPECT_EQ(clone->GetVertexStartIndex(), 1u);
        EXPECT_EQ(clone->GetVertexCount(), 2u);
        // Even a shallow clone gets its own slot table. Only the buffers in it are shared, so
        // rebinding a slot in the clone doesn't disturb the source.
        ASSERT_NE(clone->GetVertexBufferBinding(), source.GetVertexBufferBinding());
        ASSERT_EQ(clone->GetVertexBufferBinding()->GetBufferCount(), 3u);
        EXPECT_EQ(clone->GetVertexBufferBinding()->GetBuffer(1), nullptr) << "empty slots stay empty";
    }
    CVertexBufferBinding& original = *source.GetVertexBufferBinding();
    EXPECT_EQ(shallow->GetVertexBufferBinding()->GetBuffer(0), original.GetBuffer(0));
    const CRefPtr<CVertexBuffer> copy0 = deep->GetVertexBufferBinding()->GetBuffer(0);
    const CRefPtr<CVertexBuffer> copy2 = deep->GetVertexBufferBinding()->GetBuffer(2);
    EXPECT_NE(copy0, original.GetBuffer(0));
    EXPECT_EQ(Values(*copy0), (std::vector<float>{10, 11, 12}));
    EXPECT_EQ(Values(*copy2), (std::vector<float>{20, 21, 22}));
    EXPECT_EQ(copy0->GetType(), BT_MAIN_MEMORY);
    EXPECT_EQ(copy0->GetUsage(), original.GetBuffer(0)->GetUsage());

    // Writing through the source is seen through the shallow clone only.
    const float changed[3] = {-1, -2, -3};
    // The shallow clone holds the same buffer object and so shows the new values, while the deep
    // copy has its own storage and keeps 10, 11, 12.
    original.GetBuffer(0)->WriteData(changed);
    EXPECT_EQ(Values(*shallow->GetVertexBufferBinding()->GetBuffer(0)), (std::vector<float>{-1, -2, -3}));
    EXPECT_EQ(Values(*copy0), (std::vector<float>{10, 11, 12}));
}

TEST_F(VertexData, DeepCloneOfCallerMemoryOwnsItsData)
{
    float callerVertices[3] = {7, 8, 9};
    CRefPtr<CVertexBuffer> referenced =
        backend.BufferManager().CreateVertexBuffer(4, 3, c_usage, BT_REFERENCED_MEMORY, false);
    // The buffer now points at the caller's array instead of holding the data. The cast is
    // unchecked and relies on the buffer manager creating this class for BT_REFERENCED_MEMORY.
    static_cast<CDefaultRefVertexBuffer&>(*referenced).SetReferencedData(callerVertices);
    CVertexBufferData source;
    source.GetVertexBufferBinding()->SetBinding(0, referenced);

    // The clone is a temporary that dies at the end of this statement; the reference held in copy
    // keeps the buffer alive. The copy has to be in main memory, since one that still pointed at
    // the caller's array would depend on that array's lifetime.
    const CRefPtr<CVertexBuffer> copy = source.Clone(true)->GetVertexBufferBinding()->GetBuffer(0);
    EXPECT_EQ(copy->GetType(), BT_MAIN_MEMORY);
    // Changed only after cloning: a copy that still looked at the caller's memory would now start
    // with 0.
    callerVertices[0] = 0;
    EXPECT_EQ(Values(*copy), (std::vector<float>{7, 8, 9}));

    CIndexBufferData indices;
    std::uint16_t callerIndices[3] = {2, 1, 0};
    CRefPtr<CIndexBuffer> referencedIndices =
        backend.BufferManager().CreateIndexBuffer(IB_16BIT, 3, c_usage, BT_REFERENCED_MEMORY, false);
    static_cast<CDefaultRefIndexBuffer&>(*referencedIndices).SetReferencedData(callerIndices);
    indices.SetIndexBuffer(referencedIndices);
    // As with the vertices, the buffer has to outlive the temporary clone it came from.
    const CRefPtr<CIndexBuffer> indexCopy = indices.Clone(true)->GetIndexBuffer();
    ASSERT_TRUE(indexCopy.valid());
    EXPECT_EQ(indexCopy->GetType(), BT_MAIN_MEMORY);
    EXPECT_EQ(std::memcmp(indexCopy->GetDataPtr(), callerIndices, sizeof callerIndices), 0);
}

TEST_F(VertexData, CopyTakesTheOthersStreams)
{
    CVertexBufferData other(true, false, false, true, 0, false);
    const CRefPtr<CVertexBuffer> p = Floats(2, 0), q = Floats(2, 5);
    other.GetVertexBufferBinding()->SetBinding(0, p);
    other.GetVertexBufferBinding()->SetBinding(2, q);
    other.SetVertexStartIndex(3);
    other.SetVertexCount(4);

    CVertexBufferData data(true, true, true, true, 4, true);
    // Gives the target six slots, more than the three of the source, so the copy must also drop
    // slots and not merely overwrite the first ones.
    data.GetVertexBufferBinding()->SetBinding(5, Floats(1, 0));
    CVertexBufferBinding* own = data.GetVertexBufferBinding();
    data.Copy(other);
    EXPECT_EQ(data.GetVertexBufferBinding(), own) << "an owned binding is rewritten in place";
    EXPECT_EQ(data.GetVertexDeclaration(), other.GetVertexDeclaration());
    EXPECT_EQ(data.GetVertexStartIndex(), 3u);
    EXPECT_EQ(data.GetVertexCount(), 4u);
    ASSERT_EQ(own->GetBufferCount(), 3u);
    EXPECT_EQ(own->GetBuffer(0), p);
    EXPECT_EQ(own->GetBuffer(1), nullptr);
    EXPECT_EQ(own->GetBuffer(2), q);

    // A copy that cleared its own slots before reading the other's would lose everything here,
    // since both are the same object.
    data.Copy(data);
    EXPECT_EQ(own->GetBufferCount(), 3u) << "copying itself changes nothing";
}

TEST_F(VertexData, CopyLeavesASharedBindingToItsOwner)
{
    CVertexBufferData owner;
    const CRefPtr<CVertexBuffer> r = Floats(1, 0);
    owner.GetVertexBufferBinding()->SetBinding(0, r);
    CVertexBufferData user(owner.GetVertexDeclaration(), owner.GetVertexBufferBinding(), true);

    CVertexBufferData other;
    const CRefPtr<CVertexBuffer> p = Floats(1, 0);
    other.GetVertexBufferBinding()->SetBinding(1, p);
    // The user doesn't own its binding, so writing into it would change the owner's streams as
    // well. Copy therefore has to switch to a new binding, which the user owns from then on.
    user.Copy(other);

    ASSERT_EQ(owner.GetVertexBufferBinding()->GetBufferCount(), 1u);
    EXPECT_EQ(owner.GetVertexBufferBinding()->GetBuffer(0), r);
    CVertexBufferBinding* taken = user.GetVertexBufferBinding();
    ASSERT_NE(taken, owner.GetVertexBufferBinding());
    ASSERT_NE(taken, other.GetVertexBufferBinding());
    EXPECT_EQ(taken->GetBuffer(1), p);
    const std::uint64_t bindings = Bindings().GetBindingNum();
    // Replacing the binding with null destroys it only if it was owned. The count falls from 3
    // (owner, other and taken) to 2, which proves the ownership.
    user.SetVertexBufferBinding(nullptr, true);
    EXPECT_EQ(Bindings().GetBindingNum(), bindings - 1) << "the binding Copy made is the user's own";
}

TEST_F(VertexData, SetVertexBufferBinding)
{
    CVertexBufferData data;
    CVertexBufferBinding* first = data.GetVertexBufferBinding();
    CVertexBufferBinding* foreign = Bindings().CreateVertexBufferBinding();
    const CRefPtr<CVertexBuffer> p = Floats(1, 0);
    foreign->SetBinding(0, p);
    EXPECT_EQ(Bindings().GetBindingNum(), 2u);

    // Passing false stores a copy. The manager goes from first and foreign to foreign and the
    // copy, so the count stays at 2.
    data.SetVertexBufferBinding(foreign, false);
    CVertexBufferBinding* own = data.GetVertexBufferBinding();
    EXPECT_NE(own, foreign);
    EXPECT_EQ(own->GetBuffer(0), p);
    EXPECT_EQ(Bindings().GetBindingNum(), 2u) << "the first owned binding was destroyed";
    // Only the address of first is compared, as the binding is gone. The two are sure to differ
    // only if the copy is created before the old binding is freed, since freed memory may be
    // handed out again.
    EXPECT_NE(own, first);

    // Switching to the shared binding destroys the owned copy, leaving foreign as the only one.
    data.SetVertexBufferBinding(foreign, true);
    EXPECT_EQ(data.GetVertexBufferBinding(), foreign);
    EXPECT_EQ(Bindings().GetBindingNum(), 1u);

    // Its own binding handed back as shared must survive.
    CVertexBufferData second;
    CVertexBufferBinding* kept = second.GetVertexBufferBinding();
    kept->SetBinding(0, p);
    // The argument is the very binding that the data owns. Destroying the old binding without
    // comparing the two first would leave the data with a dangling pointer.
    second.SetVertexBufferBinding(kept, true);
    ASSERT_EQ(second.GetVertexBufferBinding(), kept);
    EXPECT_EQ(kept->GetBuffer(0), p);
}

TEST_F(VertexData, IndexDataCloneAndCopy)
{
    CIndexBufferData source;
    CRefPtr<CIndexBuffer> buffer =
        backend.BufferManager().CreateIndexBuffer(IB_32BIT, 4, c_usage, BT_MAIN_MEMORY, false);
    const std::uint32_t values[4] = {3, 1, 4, 1};
    buffer->WriteData(values);
    source.SetIndexBuffer(buffer);
    source.SetStartIndex(1);
    source.SetIndexCount(3);

    const std::unique_ptr<CIndexBufferData> shallow = source.Clone(false);
    const std::unique_ptr<CIndexBufferData> deep = source.Clone(true);
    CIndexBufferData copied;
    copied.Copy(source);
    for (const CIndexBufferData* data : {shallow.get(), deep.get(), &copied}) {
        EXPECT_EQ(data->GetStartIndex(), 1u);
        EXPECT_EQ(data->GetIndexCount(), 3u);
    }
    EXPECT_EQ(shallow->GetIndexBuffer(), buffer);
    EXPECT_EQ(copied.GetIndexBuffer(), buffer);
    ASSERT_NE(deep->GetIndexBuffer(), buffer);
    EXPECT_EQ(deep->GetIndexBuffer()->GetIndexBit(), IB_32BIT);
    // A deep clone copies the whole buffer, including index 0, which lies before the range of 3
    // indices starting at 1.
    EXPECT_EQ(std::memcmp(deep->GetIndexBuffer()->GetDataPtr(), values, sizeof values), 0);
    // The four references are the local variable, source, shallow and copied. The deep clone has a
    // buffer of its own and adds none.
    EXPECT_EQ(buffer->GetRefCount(), 4);

    // Even a deep clone of data without a buffer must work, and gives data without a buffer.
    EXPECT_FALSE(CIndexBufferData().Clone(true)->GetIndexBuffer().valid());
}

// The reorder as the plain quadratic search states it, to check the engine's faster search
// against on meshes of every shape.
std::vector<std::uint32_t> ReferenceReorder(std::vector<std::uint32_t> indices)
{
    // Rounds down: indices left over after the last whole triangle take no part in the search and
    // keep their place.
    const std::size_t t = indices.size() / 3;
    // Triangles are neighbours when they share an edge run in opposite directions. (0, 1, 2) and
    // (2, 1, 3) match: the first goes from 1 to 2, the second from 2 to 1. (1, 2, 3) also has the
    // edge from 1 to 2, but in the same direction, so it is no neighbour of (0, 1, 2).
    const auto neighbours = [&](std::size_t i, std::size_t j) {
        for (int e = 0; e < 3; ++e)
            for (int f = 0; f < 3; ++f)
                if (indices[3 * i + e] == indices[3 * j + (f + 1) % 3] &&
                    indices[3 * i + (e + 1) % 3] == indices[3 * j + f])
                    return true;
        return false;
    };
    std::vector<bool> used(t, false);
    std::vector<std::size_t> order;
    // Every triangle below s has been placed, so both the restart and the neighbour search can
    // begin there.
    std::size_t s = 0;
    // The neighbour to place next, or t when there is none.
    std::size_t pending = t;
    for (std::size_t n = 0; n < t; ++n) {
        std::size_t current = pending;
        if (current == t) {
            // Needs no bounds check: fewer than t triangles have been placed at this point and
            // none below s is left, so an unused one must lie at s or beyond.
            while (used[s])
                ++s;
            current = s++;
        }
        order.push_back(current);
        // Must come before the search, because a triangle with a repeated vertex can match itself:
        // (1, 1, 2) contains the edge from 1 to 1, which is its own reverse.
        used[current] = true;
        pending = t;
        // The lowest unused neighbour wins. For (0,1,2) (7,8,9) (3,2,1) (2,3,4) the order becomes
        // 0, 2, 3 along shared edges, then 1 by restarting at s.
        for (std::size_t j = s; j < t; ++j)
            if (!used[j] && neighbours(current, j)) {
                pending = j;
                break;
            }
    }
    // Starts as a full copy so that leftover indices are kept. The triangles are read from
    // indices, as result is being overwritten.
    std::vector<std::uint32_t> result(indices);
    for (std::size_t k = 0; k < t; ++k)
        for (int j = 0; j < 3; ++j)
            result[3 * k + j] = indices[3 * order[k] + j];
    return result;
}

// Runs the reorder on 16-bit and 32-bit index buffers. Test data is written as 32-bit values and
// converted on the way in and out, so one set of expectations serves both widths.
class TriangleReorder : public VertexData, public ::testing::WithParamInterface<EnIndexBit>
{
protected:
    /// Index data over a buffer of the values, with the given range.
    CIndexBufferData Make(const std::vector<std::uint32_t>& values, std::uint32_t start, std::uint32_t count)
    {
        CRefPtr<CIndexBuffer> buffer =
            backend.BufferManager().CreateIndexBuffer(GetParam(), values.size(), c_usage, BT_MAIN_MEMORY, false);
        // WriteData takes untyped memory, so the values must already have the buffer's width. They
        // have to fit into 16 bits, or they would be cut off silently here.
        if (GetParam() == IB_16BIT) {
            const std::vector<std::uint16_t> narrow(values.begin(), values.end());
            buffer->WriteData(narrow.data());
        } else {
            buffer->WriteData(values.data());
        }
        CIndexBufferData data;
        data.SetIndexBuffer(buffer);
        data.SetStartIndex(start);
        data.SetIndexCount(count);
        return data;
    }
    // Returns the whole buffer and not just the data's range, so the comparisons also catch
    // changes to indices outside it.
    static std::vector<std::uint32_t> Read(const CIndexBufferData& data)
    {
        CIndexBuffer& buffer = *data.GetIndexBuffer();
        std::vector<std::uint32_t> values(buffer.GetElementNum());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = buffer.GetIndexBit() == IB_16BIT ? static_cast<const std::uint16_t*>(buffer.GetDataPtr())[i]
                                                         : static_cast<const std::uint32_t*>(buffer.GetDataPtr())[i];
        return values;
    }
    std::vector<std::uint32_t> Reorder(const std::vector<std::uint32_t>& values, std::uint32_t start,
                                       std::uint32_t count)
    {
        CIndexBufferData data = Make(values, start, count);
        data.OptimiseVertexCacheTriList();
        // Checked on every call, including those with nothing to reorder, so that no path leaves
        // the buffer locked.
        EXPECT_FALSE(data.GetIndexBuffer()->IsLocked());
        return Read(data);
    }
};

TEST_P(TriangleReorder, Cases)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> in;
        std::uint32_t start, count;
        std::vector<std::uint32_t> out;
    };
    // Counts are in indices and are cut to whole triangles: 7 gives two, which share no edge, so
    // nothing moves; 10 gives three and leaves the last index alone; 2 gives none. In
    // RangeFromTheStart the first triangle would be a neighbour of the second, but it lies outside
    // the range and must neither move nor take part.
    const Case cases[] = {
        {"NeighbourMovesUp", {0, 1, 2, 5, 6, 7, 2, 1, 3}, 0, 9, {0, 1, 2, 2, 1, 3, 5, 6, 7}},
        {"SameDirectionIsNoNeighbour", {0, 1, 2, 5, 6, 7, 1, 2, 3}, 0, 9, {0, 1, 2, 5, 6, 7, 1, 2, 3}},
        {"ChainFollowsNeighbours", {0, 1, 2, 7, 8, 9, 3, 2, 1, 2, 3, 4}, 0, 12, {0, 1, 2, 3, 2, 1, 2, 3, 4, 7, 8, 9}},
        {"SeventhIndexStays", {0, 1, 2, 5, 6, 7, 2, 1, 3}, 0, 7, {0, 1, 2, 5, 6, 7, 2, 1, 3}},
        {"TailAfterTrianglesStays", {0, 1, 2, 5, 6, 7, 2, 1, 3, 9}, 0, 10, {0, 1, 2, 2, 1, 3, 5, 6, 7, 9}},
        // The range starts at index 3: the triangle before it belongs to another user.
        {"RangeFromTheStart", {2, 1, 0, 0, 1, 2, 5, 6, 7, 2, 1, 3}, 3, 9, {2, 1, 0, 0, 1, 2, 2, 1, 3, 5, 6, 7}},
        {"RangeBeforeTheEnd", {0, 1, 2, 5, 6, 7, 2, 1, 3, 1, 0, 9}, 0, 9, {0, 1, 2, 2, 1, 3, 5, 6, 7, 1, 0, 9}},
        {"LessThanATriangle", {2, 1, 0}, 0, 2, {2, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reorder(c.in, c.start, c.count), c.out) << c.name;
}

TEST_P(TriangleReorder, MatchesThePlainSearchOnRandomMeshes)
{
    // The fixed seed makes the meshes repeat from run to run, so a failing mesh number can be
    // looked at again.
    std::mt19937 random(7);
    for (int mesh = 0; mesh < 40; ++mesh) {
        // Few vertices make shared edges, in both directions, common.
        std::uniform_int_distribution<std::uint32_t> vertex(0, 3 + mesh % 9);
        // The sizes go from 1 triangle for mesh 0 to 118 for mesh 39, and the vertices from 4 to
        // 12. A triangle may draw the same vertex twice, so degenerate ones are covered as well.
        std::vector<std::uint32_t> indices(3 * (1 + mesh * 3));
        for (std::uint32_t& i : indices)
            i = vertex(random);
        // Compares the exact order, so the faster search must also settle ties like the plain one,
        // by taking the lowest neighbour.
        EXPECT_EQ(Reorder(indices, 0, std::uint32_t(indices.size())), ReferenceReorder(indices)) << "mesh " << mesh;
    }
}

TEST_P(TriangleReorder, LockedOrOutOfRangeBuffersStay)
{
    const std::vector<std::uint32_t> values = {0, 1, 2, 5, 6, 7, 2, 1, 3};
    CIndexBufferData locked = Make(values, 0, 9);
    // These indices would be reordered if the buffer were free, as NeighbourMovesUp shows. With a
    // lock already held, the call must change nothing and must not release a lock it didn't take.
    locked.GetIndexBuffer()->Lock(LO_READ_ONLY, true);
    locked.OptimiseVertexCacheTriList();
    EXPECT_TRUE(locked.GetIndexBuffer()->IsLocked());
    locked.GetIndexBuffer()->Unlock();
    EXPECT_EQ(Read(locked), values);

    // Has to exist before the call whose message it is meant to catch.
    CLogCapture log;
    // The range ends at 3 + 9 = 12, but the buffer has only 9 indices.
    CIndexBufferData beyond = Make(values, 3, 9);
    beyond.OptimiseVertexCacheTriList();
    EXPECT_EQ(Read(beyond), values);
    EXPECT_TRUE(log.Contains(L"Hardware buffer range is out of bounds.", LL_INVALID_ARGUMENT));
    EXPECT_FALSE(beyond.GetIndexBuffer()->IsLocked());

    CIndexBufferData empty;
    // A count without a buffer: there is nothing to compare afterwards, so the check is that the
    // call returns without touching the missing buffer.
    empty.SetIndexCount(9);
    empty.OptimiseVertexCacheTriList();
}

// Runs each TEST_P above once per width. The lambda supplies the readable suffix of the test names
// in place of a running number.
INSTANTIATE_TEST_SUITE_P(IndexWidths, TriangleReorder, ::testing::Values(IB_16BIT, IB_32BIT),
                         [](const auto& info) { return info.param == IB_16BIT ? "Bits16" : "Bits32"; });

} // namespace
} // namespace kbe::test

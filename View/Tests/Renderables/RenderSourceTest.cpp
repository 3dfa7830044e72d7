// Render sources and their manager: identities in creation order, one stream per attribute,
// counts that never over-read the caller's arrays, colours by render system, boxes, the
// rebuild protocol, a use count that stops at 0, and the memory table.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GStringAlign.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Talvane/CCurve3d.h>
#include <Talvane/CSurface3d.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CLogCapture;
using test::CTestBackend;

/// Every element of the buffer, read back.
template <class T>
std::vector<T> Contents(const CRefPtr<CHardwareBuffer>& buffer)
{
    // A null buffer gives an empty vector, so a missing stream shows up as a failed comparison
    // instead of a crash inside the helper.
    if (!buffer)
        return {};
    // The vector is sized by the buffer's element count but the copy is sized by T, so T must be
    // as large as the buffer's element: a larger T would read past the end of the locked memory.
    std::vector<T> out(buffer->GetElementNum());
    const void* data = buffer->Lock(LO_READ_ONLY, true);
    std::memcpy(out.data(), data, out.size() * sizeof(T));
    buffer->Unlock();
    return out;
}

// The buffer bound to one stream of the source. It dereferences the source's vertex data, which is
// null until something is set and again after ClearBuffer, so call it only on a source that has
// data.
CRefPtr<CHardwareBuffer> Stream(CRenderSource& source, std::uint16_t stream)
{
    return source.GetVertexData()->GetVertexBufferBinding()->GetBuffer(stream).get();
}

// Point i is (scale * i, scale * i + 1, -scale * i): Points(3, 2) gives (0, 1, 0), (2, 3, -2) and
// (4, 5, -4). Point 0 is (0, 1, 0) whatever the scale, so arrays of different scales differ only
// from the second point on, and a test that tells them apart needs at least two points.
std::vector<CVec3<float>> Points(unsigned count, float scale = 1.0f)
{
    std::vector<CVec3<float>> points;
    for (unsigned i = 0; i < count; ++i)
        points.emplace_back(scale * i, scale * i + 1, -scale * i);
    return points;
}

class RenderSource : public ::testing::Test
{
protected:
    // The manager exists only while a backend does, so this may be dereferenced only because the
    // fixture holds m_backend for the whole test.
    CRenderSourceManager& Manager() { return *CRenderSourceManager::GetInstancePtr(); }

    CTestBackend m_backend;
};

// A plain TEST on purpose: the RenderSource fixture would bring a backend, and with it a manager.
TEST(RenderSourceManagerLookup, NoBackendNoManager)
{
    EXPECT_EQ(CRenderSourceManager::GetInstancePtr(), nullptr);
}

TEST_F(RenderSource, IdentitiesCountUpInCreationOrderWhateverTheKind)
{
    ASSERT_NE(CRenderSourceManager::GetInstancePtr(), nullptr);
    // The kinds alternate so that a separate counter for each kind would fail: the second mesh
    // would then get 1 instead of 2.
    const CRefPtr<CMeshSource> mesh = Manager().CreateMeshSource();
    const CRefPtr<CGeometrySource> geometry = Manager().CreateGeometrySource();
    const CRefPtr<CMeshSource> second = Manager().CreateMeshSource();
    EXPECT_EQ(mesh->GetIdentity(), 0u);
    EXPECT_EQ(geometry->GetIdentity(), 1u);
    EXPECT_EQ(second->GetIdentity(), 2u);
    // The registry hands out base pointers, so the geometry source is wrapped as a CRenderSource
    // before comparing. Identities 0 to 2 are taken, which makes 3 the first unknown one, and an
    // unknown identity gives null.
    EXPECT_EQ(Manager().GetRenderSource(1), CRefPtr<CRenderSource>(geometry.get()));
    EXPECT_EQ(Manager().GetRenderSource(3), nullptr);
    EXPECT_EQ(mesh->GetUseCount(), 0u);
    EXPECT_EQ(mesh->GetRefCount(), 2) << "the registry's and the caller's";
    EXPECT_EQ(mesh->GetVertexData(), nullptr);
    EXPECT_EQ(mesh->GetIndexData(), nullptr);
    EXPECT_EQ(mesh->GetStateSet(), nullptr);
}

TEST_F(RenderSource, EachAttributeTakesAStreamOfItsOwnAndReplacesItsBufferLater)
{
    const CRefPtr<CMeshSource> source = Manager().CreateMeshSource();
    // Three scales give three distinguishable arrays, so a buffer written to the wrong stream
    // cannot compare equal by accident.
    const std::vector<CVec3<float>> positions = Points(4), normals = Points(4, 2.0f), again = Points(4, 3.0f);
    source->SetPositionBuffer(positions.data(), 4);
    source->SetNormalBuffer(normals.data(), 4);
    // Kept as a raw pointer to check below that replacing a buffer does not swap the declaration
    // for another one.
    CVertexDeclaration* declaration = source->GetVertexData()->GetVertexDeclaration();
    ASSERT_EQ(declaration->GetElementCount(), 2u);
    // The arguments are stream, offset, type, semantic and index. The normals came second, so they
    // have stream 1, and the offset is 0 because no other attribute shares that stream.
    EXPECT_EQ(declaration->GetElement(1), CVertexElement(1, 0, VET_FLOAT3, VES_NORMAL, 0));
    EXPECT_EQ(Contents<CVec3<float>>(Stream(*source, 1)), normals);

    // A second call for an attribute that already has a stream must rewrite stream 1 and leave the
    // positions in stream 0 alone, not add a third stream.
    source->SetNormalBuffer(again.data(), 4);
    EXPECT_EQ(source->GetVertexData()->GetVertexDeclaration(), declaration) << "the layout stays";
    EXPECT_EQ(Contents<CVec3<float>>(Stream(*source, 1)), again);
    EXPECT_EQ(Contents<CVec3<float>>(Stream(*source, 0)), positions);

    const CColor colours[4] = {CColor::Red, CColor::Green, CColor::Blue, CColor::White};
    const std::vector<CVec2<float>> coordinates = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Streams are numbered in the order of the calls: with 0 and 1 taken, colours get 2,
    // coordinates 3 and tangents 4. The normals array serves as tangent data, since only the
    // layout is checked here.
    source->SetColorBuffer(colours, 4);
    source->SetTexcoordBuffer(coordinates.data(), 4);
    source->SetTangentBuffer(normals.data(), 4);
    const VertexElementList expected = {{0, 0, VET_FLOAT3, VES_POSITION, 0},
                                        {1, 0, VET_FLOAT3, VES_NORMAL, 0},
                                        {2, 0, VET_UBYTE4, VES_DIFFUSE, 0},
                                        {3, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0},
                                        {4, 0, VET_FLOAT3, VES_TANGENT, 0}};
    EXPECT_EQ(source->GetVertexData()->GetVertexDeclaration()->GetElements(), expected);
}

TEST_F(RenderSource, TheFirstCountFixesTheVertexCountAndShortArraysAreNotOverRead)
{
    const CRefPtr<CMeshSource> source = Manager().CreateMeshSource();
    const std::vector<CVec3<float>> normals = Points(10), positions = Points(20, 5.0f);
    // Normals go first on purpose: they take stream 0 and fix the count at 10, so the positions
    // that follow land in stream 1 and are cut to their first 10.
    source->SetNormalBuffer(normals.data(), 10);
    EXPECT_EQ(source->GetVertexData()->GetVertexCount(), 10u);
    source->SetPositionBuffer(positions.data(), 20);
    EXPECT_EQ(source->GetVertexData()->GetVertexCount(), 10u);
    EXPECT_EQ(Contents<CVec3<float>>(Stream(*source, 1)),
              std::vector<CVec3<float>>(positions.begin(), positions.begin() + 10))
        << "10 normals then 20 positions writes 10";

    // Four coordinates for ten vertices: four are copied, the rest are zero.
    const std::vector<CVec2<float>> coordinates = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    // Created only now, so the message it finds can come only from the short coordinate array and
    // not from the longer positions array before it.
    CLogCapture log;
    source->SetTexcoordBuffer(coordinates.data(), 4);
    std::vector<CVec2<float>> expected = coordinates;
    // Adds six default pairs behind the four given, standing for the zero-filled tail of the
    // stream.
    expected.resize(10);
    EXPECT_EQ(Contents<CVec2<float>>(Stream(*source, 2)), expected);
    EXPECT_TRUE(log.Contains(L"Render source: 4 elements for 10 vertices; the rest are zero.", LL_INVALID_ARGUMENT));
}

TEST_F(RenderSource, IndicesAreReplacedBySixteenOrThirtyTwoBits)
{
    const CRefPtr<CMeshSource> source = Manager().CreateMeshSource();
    const unsigned short shorts[] = {0, 1, 2};
    // Three 16-bit indices first, then six 32-bit ones: the second call has to change both the
    // element size and the length, so a buffer reused at its old size of 6 bytes could not hold
    // the new 24.
    source->SetIndexBuffer(shorts, 3);
    EXPECT_EQ(source->GetIndexData()->GetIndexBuffer()->GetElementSize(), 2u);
    const unsigned int ints[] = {4, 5, 6, 7, 8, 9};
    source->SetIndexBuffer(ints, 6);
    const CIndexBufferData& indices = *source->GetIndexData();
    EXPECT_EQ(indices.GetIndexCount(), 6u);
    EXPECT_EQ(indices.GetStartIndex(), 0u);
    EXPECT_EQ(Contents<unsigned int>(indices.GetIndexBuffer().get()), std::vector<unsigned int>(ints, ints + 6));
}

// A plain TEST, because each render system needs a backend of its own and the fixture's would
// already be there.
TEST(RenderSourceColours, InitialiseStoresColoursInTheRenderSystemsLayout)
{
    const CColor colours[2] = {CColor(1, 2, 3, 4), CColor(250, 128, 7, 255)};
    const std::vector<CVec3<float>> positions = Points(2);
    for (const CRenderConfigManager::RenderSystem id :
         {CRenderConfigManager::RS_OPENGL, CRenderConfigManager::RS_DIRECTX9, CRenderConfigManager::RS_ANGLE}) {
        SCOPED_TRACE(int(id));
        // One backend for each round. It is declared before the source, so the source is released
        // first and the backend outlives what was created under it.
        CTestBackend backend(id);
        const CRefPtr<CMeshSource> source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
        source->Initialise(positions.data(), 2, nullptr, nullptr, colours, nullptr, nullptr, 0);
        // Only positions come before the colours here, as normals and coordinates are null, so the
        // colour element is number 1 and its data is in stream 1.
        const CVertexElement& element = source->GetVertexData()->GetVertexDeclaration()->GetElement(1);
        ASSERT_EQ(element.GetSemantic(), VES_DIFFUSE);
        const std::vector<std::uint32_t> stored = Contents<std::uint32_t>(Stream(*source, 1));
        // Direct3D 9 takes a colour as one packed ARGB integer, so each colour is converted on the
        // way in. The other two systems read four separate bytes, so the colours are stored
        // unconverted.
        if (id == CRenderConfigManager::RS_DIRECTX9) {
            EXPECT_EQ(element.GetType(), VET_COLOUR_ARGB);
            EXPECT_EQ(stored, (std::vector<std::uint32_t>{colours[0].ToIntegerARGB(), colours[1].ToIntegerARGB()}));
        } else {
            EXPECT_EQ(element.GetType(), VET_UBYTE4);
            EXPECT_EQ(std::memcmp(stored.data(), colours, sizeof colours), 0) << "the colours' own bytes";
        }
    }
}

TEST_F(RenderSource, InitialiseFromArraysLaysStreamsOutInOrderAndIndexesIn32Bits)
{
    const CRefPtr<CMeshSource> source = Manager().CreateMeshSource();
    const std::vector<CVec3<float>> positions = Points(3), normals = Points(3, 2.0f);
    const std::vector<CVec2<float>> coordinates = {{0, 0}, {1, 0}, {0, 1}};
    const unsigned int indices[] = {0, 1, 2};
    source->SetTangentBuffer(normals.data(), 3); // replaced: Initialise starts afresh
    // The arguments are positions, vertex count, normals, coordinates, colours, tangents, indices
    // and index count. The null colours take no stream and leave no gap: tangents get stream 3
    // here, where the test of the setters, which has colours too, gives them 4.
    source->Initialise(positions.data(), 3, normals.data(), coordinates.data(), nullptr, normals.data(), indices, 3);
    const VertexElementList expected = {{0, 0, VET_FLOAT3, VES_POSITION, 0},
                                        {1, 0, VET_FLOAT3, VES_NORMAL, 0},
                                        {2, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0},
                                        {3, 0, VET_FLOAT3, VES_TANGENT, 0}};
    EXPECT_EQ(source->GetVertexData()->GetVertexDeclaration()->GetElements(), expected);
    EXPECT_EQ(source->GetIndexData()->GetIndexBuffer()->GetElementSize(), 4u);
    EXPECT_EQ(Contents<CVec2<float>>(Stream(*source, 2)), coordinates);
}

TEST_F(RenderSource, MeshBoxCoversThePositionsOfTheVertexRange)
{
    const CRefPtr<CMeshSource> source = Manager().CreateMeshSource();
    // The box of a source without data is inside out, with Min at plus infinity and Max at minus
    // infinity, so merging any finite point into it sets both corners to that point.
    const CBox3<float> empty = source->ComputeBoundingBox();
    EXPECT_EQ(empty.Min.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(empty.Max.x, -std::numeric_limits<float>::infinity());
    const std::vector<CVec3<float>> normals = Points(3);
    // Now there is vertex data but no position element, a different path from having no data at
    // all, and the box must still be invalid.
    source->SetNormalBuffer(normals.data(), 3);
    EXPECT_FALSE(source->ComputeBoundingBox().IsValid()) << "no positions";

    const std::vector<CVec3<float>> positions = {{5, 5, 5}, {-1, 2, 3}, {4, -6, 0}};
    source->SetPositionBuffer(positions.data(), 3);
    // Each axis is taken on its own: the minimum has x from the second point and y and z from the
    // third, while the maximum is the whole first point.
    EXPECT_EQ(source->ComputeBoundingBox(), CBox3<float>({-1, -6, 0}, {5, 5, 5}));
    // Skipping (5, 5, 5) leaves (-1, 2, 3) and (4, -6, 0), whose box is (-1, -6, 0) to (4, 2, 3).
    // The result also shows that the new start index is noticed although no setter of the source
    // was called.
    source->GetVertexData()->SetVertexStartIndex(1);
    EXPECT_EQ(source->ComputeBoundingBox(), CBox3<float>({-1, -6, 0}, {4, 2, 3})) << "two vertices from the start";
}

// The box is read once, however often it is asked for, and read again after every change of
// the data: through the setters, new data, data handed out and changed in place, clearing and
// data handed back.
TEST_F(RenderSource, AMeshSourceKeepsItsBoxUntilItsDataChanges)
{
    // Set before the buffer is created, because the test needs one in GPU memory whose reads can
    // be counted as LockImpl entries in the backend's log.
    m_backend.BufferManager().SetIsVBOEnabled(true);
    const std::vector<CVec3<float>> positions = {{5, 5, 5}, {-1, 2, 3}, {4, -6, 0}};
    const CRefPtr<CVertexBuffer> gpu = CHardwareBufferManager::GetInstance().CreateVertexBuffer(
        sizeof(CVec3<float>), 3, BU_STATIC_WRITE_ONLY, BT_GPU_MEMORY, false);
    gpu->WriteData(positions.data());
    CVertexBufferData onGpu;
    onGpu.SetVertexDeclaration(
        CVertexDeclarationMananger::GetInstance()->GetOrCreateDeclarationStream({{0, 0, VET_FLOAT3, VES_POSITION}}));
    onGpu.GetVertexBufferBinding()->SetBinding(0, gpu);
    onGpu.SetVertexCount(3);
    const CRefPtr<CMeshSource> source = Manager().CreateMeshSource();
    source->Initialise(&onGpu, nullptr);
    // Clears whatever creating, filling and handing over the buffer has logged, so that the count
    // below covers only the box computations.
    m_backend.Log().Clear();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(source->ComputeBoundingBox(), CBox3<float>({-1, -6, 0}, {5, 5, 5}));
    EXPECT_EQ(m_backend.Log().Count("LockImpl"), 1) << "the GPU buffer is read once";

    // Two points where the source had three: the new box must come from the new data and the new
    // count.
    const std::vector<CVec3<float>> moved = {{0, 0, 0}, {1, 1, 1}};
    struct CCase
    {
        const char* name;
        std::function<void()> change;
        CBox3<float> box;
    };
    // The cases run in order on one source and build on each other. "changed in place" needs the
    // three points of "new arrays", and "handed back" works only because "cleared" came before it:
    // a source that still has data ignores data handed back.
    const std::vector<CCase> cases = {
        {"new positions", [&] { source->SetPositionBuffer(moved.data(), 2); }, CBox3<float>({0, 0, 0}, {1, 1, 1})},
        {"new arrays", [&] { source->Initialise(positions.data(), 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0); },
         CBox3<float>({-1, -6, 0}, {5, 5, 5})},
        {"changed in place", [&] { source->GetVertexData()->SetVertexStartIndex(1); },
         CBox3<float>({-1, -6, 0}, {4, 2, 3})},
        {"cleared", [&] { source->ClearBuffer(); }, CBox3<float>()},
        {"handed back", [&] { source->ReconstructFromBuffer(&onGpu, nullptr); }, CBox3<float>({-1, -6, 0}, {5, 5, 5})},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Asked twice: the first call must notice the change, and the second must give the same
        // answer from the box now kept.
        EXPECT_EQ(source->ComputeBoundingBox(), c.box);
        EXPECT_EQ(source->ComputeBoundingBox(), c.box);
    }
}

TEST_F(RenderSource, MeshSourcesRebuildThroughTheirReconstructorOrFromDataHandedBack)
{
    // Only notes which source asked and rebuilds nothing, so the source still has no data when
    // buffers are handed to it below.
    struct CRecorder : CRenderSource::CReconstructor
    {
        void OnReconstruct(CRenderSource* source) override { seen.push_back(source); }
        std::vector<CRenderSource*> seen;
    };
    const CRefPtr<CMeshSource> source = Manager().CreateMeshSource();
    EXPECT_FALSE(source->IsSelfReconstructEnable());
    source->Reconstruct(); // no reconstructor yet: nothing
    CRecorder recorder;
    source->SetReconstructor(&recorder);
    source->Reconstruct();
    // Exactly one entry: the call made before there was a reconstructor is not kept and delivered
    // later.
    EXPECT_EQ(recorder.seen, std::vector<CRenderSource*>{source.get()});

    const std::vector<CVec3<float>> positions = Points(3);
    const CRefPtr<CMeshSource> other = Manager().CreateMeshSource();
    const unsigned int indices[] = {2, 1, 0};
    other->Initialise(positions.data(), 3, nullptr, nullptr, nullptr, nullptr, indices, 3);
    // Stands in for a reconstructor that answers with ready data. The source is still empty at
    // this point, which it must be for the data to be taken.
    source->ReconstructFromBuffer(other->GetVertexData(), other->GetIndexData());
    ASSERT_NE(source->GetVertexData(), nullptr);
    EXPECT_EQ(Stream(*source, 0), Stream(*other, 0)) << "the buffers are shared";
    EXPECT_EQ(source->GetIndexData()->GetIndexBuffer(), other->GetIndexData()->GetIndexBuffer());
    // The buffers are shared but the vertex data object around them is not, so each source keeps a
    // start index and a count of its own.
    EXPECT_NE(source->GetVertexData(), other->GetVertexData());

    CVertexBufferData* kept = source->GetVertexData();
    // Nulls make the check strict: if the source took them, its vertex data would change from the
    // kept pointer to null.
    source->ReconstructFromBuffer(nullptr, nullptr);
    EXPECT_EQ(source->GetVertexData(), kept) << "a source with data ignores data handed back";
    source->ClearBuffer();
    EXPECT_EQ(source->GetVertexData(), nullptr);
    EXPECT_EQ(source->GetIndexData(), nullptr);
}

TEST_F(RenderSource, GeometrySourcesFacetTheirGeometryAndRebuildThemselves)
{
    const CRefPtr<CGeometrySource> source = Manager().CreateGeometrySource();
    EXPECT_TRUE(source->IsSelfReconstructEnable());
    EXPECT_FALSE(source->ComputeBoundingBox().IsValid()) << "no geometry yet";
    // A 2 by 2 square at z = 1. It is flat, so all four corners must get the one normal (0, 0, 1),
    // and it splits into two triangles, hence 4 vertices and 6 indices.
    const CRefPtr<CGeometry> square = new CPlanarPolygon3d({{{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}}});
    source->Intiliase(square);
    // One reference is the test's and one the source's. The source has to hold on to the geometry
    // because it facets it again after its buffers are cleared.
    EXPECT_EQ(square->GetRefCount(), 2);
    CVertexBufferData* data = source->GetVertexData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetVertexCount(), 4u);
    const VertexElementList expected = {{0, 0, VET_FLOAT3, VES_POSITION, 0}, {1, 0, VET_FLOAT3, VES_NORMAL, 0}};
    EXPECT_EQ(data->GetVertexDeclaration()->GetElements(), expected);
    EXPECT_EQ(Contents<CVec3<float>>(Stream(*source, 1)), std::vector<CVec3<float>>(4, {0, 0, 1}));
    EXPECT_EQ(source->GetIndexData()->GetIndexCount(), 6u);
    EXPECT_EQ(source->ComputeBoundingBox(), CBox3<float>({0, 0, 1}, {2, 2, 1}));

    source->ReconstructBySelf();
    EXPECT_EQ(source->GetVertexData(), data) << "data still there: nothing to rebuild";
    // With the buffers gone, the same call now does rebuild, using the geometry the source kept
    // and no reconstructor.
    source->ClearBuffer();
    source->ReconstructBySelf();
    ASSERT_NE(source->GetVertexData(), nullptr);
    EXPECT_EQ(source->GetVertexData()->GetVertexCount(), 4u);

    // A curve has no area: count 0, empty buffers.
    source->Intiliase(new CLine3d({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(square->GetRefCount(), 1) << "the old geometry is released";
    EXPECT_EQ(source->GetVertexData()->GetVertexCount(), 0u);
    EXPECT_EQ(source->GetIndexData()->GetIndexCount(), 0u);
}

TEST_F(RenderSource, TheLastUserGivingUpRemovesTheSourceAndTheUseCountStopsAtZero)
{
    // The temporary pointer from CreateMeshSource is gone after this statement, leaving two
    // references: the registry's and this one.
    CRefPtr<CRenderSource> user = Manager().CreateMeshSource().get();
    const unsigned int identity = user->GetIdentity();
    user->RefUseCount();
    user->RefUseCount();
    EXPECT_EQ(user->GetUseCount(), 2u);
    // Two users and three give-ups take the count through 2, 1, 0 and again 0. The count is
    // unsigned, so an unchecked decrement would jump to its largest value.
    user->UnrefUseCount();
    user->UnrefUseCount();
    user->UnrefUseCount();
    EXPECT_EQ(user->GetUseCount(), 0u) << "one give-up too many does not wrap";

    // A source of another manager with the same identity is not this manager's to remove.
    CRenderSourceManager other;
    // Each manager counts from 0 by itself, so the first source of either one has identity 0.
    // Removal therefore has to compare the source itself and not just its identity.
    const CRefPtr<CRenderSource> stranger = other.CreateMeshSource().get();
    ASSERT_EQ(stranger->GetIdentity(), identity);
    Manager().RemoveRenderSource(stranger);
    // This also shows that a use count of 0 does not unregister a source by itself: it stays in
    // the registry until RemoveRenderSource is called with it.
    EXPECT_NE(Manager().GetRenderSource(identity), nullptr);

    Manager().RemoveRenderSource(user);
    EXPECT_EQ(Manager().GetRenderSource(identity), nullptr);
    EXPECT_EQ(user->GetRefCount(), 1) << "the caller's pointer stays";
    // Removing a source that is already gone, or null, must do nothing; the test only needs these
    // calls to return.
    Manager().RemoveRenderSource(user);
    Manager().RemoveRenderSource(nullptr);
}

TEST_F(RenderSource, MemoryTableCountsSourcesByKindAndItsTotalIsTheAnswer)
{
    const CRefPtr<CMeshSource> a = Manager().CreateMeshSource(), b = Manager().CreateMeshSource();
    const CRefPtr<CGeometrySource> g = Manager().CreateGeometrySource();
    using Registry = std::unordered_map<unsigned int, CRefPtr<CRenderSource>>;
    // The sources are left empty, so their own object sizes are all they add and the expected sums
    // can be written with sizeof.
    const std::uint64_t meshBytes = 2 * sizeof(CMeshSource), geometryBytes = sizeof(CGeometrySource);
    EXPECT_EQ(Manager().GetManageredMemBytes(),
              sizeof(CRenderSourceManager) + 3 * sizeof(Registry::value_type) + meshBytes + geometryBytes);

    std::wostringstream out;
    const std::uint64_t total = Manager().DumpMemoryInfo(out);
    // This total differs from the one above: it counts the registry object with the sources, but
    // neither the manager nor the three registry entries.
    EXPECT_EQ(total, sizeof(Registry) + meshBytes + geometryBytes);
    std::vector<std::wstring> lines;
    std::wistringstream in(out.str());
    // A last line that is empty is returned only if it ends in a line break, so the eighth line
    // means the text closes with two breaks after the final rule.
    for (std::wstring line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u);
    // The size column: kilobytes with two decimals, centred in 20 characters, so 1536 bytes would
    // show as 1.50.
    const auto kb = [](std::uint64_t bytes) { return CenterAlignString(DoubleToWString(bytes / 1024.0, 2), 20); };
    EXPECT_EQ(lines[0], std::wstring(38, L'-') + L"RenderSource Memory Info" + std::wstring(38, L'-'));
    EXPECT_EQ(lines[1], std::wstring(19, L' ') + L"Type[number]" + std::wstring(19, L' ') + L"|     Mem in KB      |");
    // The first column is 50 wide in every row that has one: 13 characters and 37 spaces here, 17
    // and 33 for the geometry sources, 45 and 5 for the total.
    EXPECT_EQ(lines[2], L"MeshSource[2]" + std::wstring(37, L' ') + L'|' + kb(meshBytes) + L'|');
    EXPECT_EQ(lines[3], L"GeometrySource[1]" + std::wstring(33, L' ') + L'|' + kb(geometryBytes) + L'|');
    EXPECT_EQ(lines[4], std::wstring(75, L'-'));
    EXPECT_EQ(lines[5], std::wstring(45, L' ') + L"Total|" + kb(total) + L'|');
    EXPECT_EQ(lines[6], std::wstring(100, L'-'));
    EXPECT_EQ(lines[7], L"");
}

} // namespace
} // namespace kbe

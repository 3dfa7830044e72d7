// The marker registry and its built-in atlas, marker objects and marker sets, on the
// recording backend: what reaches the draw, and the atlas picture read independently.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestDraws.h"
#include "Support/TestImages.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GImage.h>
#include <Brannick/GMarker.h>
#include <Brannick/GMarkerObject.h>
#include <Brannick/GMarkerSet.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// The atlas is a grid of 16 × 16 cells, so one cell spans 16 / 256 = 0.0625 of the texture on
// either axis. The texture coordinates expected below are multiples of that step, which floats
// hold exactly.
constexpr int c_atlas = 256;
constexpr int c_cell = 16;

CVec3f Position(const test::DrawnVertex& vertex)
{
    // The attribute is recorded as raw bytes. Copying them out avoids reading them through a
    // pointer of another type, and it needs the attribute to hold at least sizeof value bytes.
    CVec3f value;
    std::memcpy(&value, vertex.at(VES_POSITION).data(), sizeof value);
    return value;
}

CVec2f TexCoord(const test::DrawnVertex& vertex)
{
    CVec2f value;
    std::memcpy(&value, vertex.at(VES_TEXTURE_COORDINATES).data(), sizeof value);
    return value;
}

CColor Colour(const test::DrawnVertex& vertex)
{
    CColor value;
    std::memcpy(&value, vertex.at(VES_DIFFUSE).data(), sizeof value);
    return value;
}

/// A perspective projection (row vectors) of a 90° field of view on a square view, near 1,
/// far 100, looking along −z from the origin.
CMatrix4f Perspective()
{
    const float n = 1.0f, f = 100.0f;
    // The −1 at the end of the third row makes w = −z, so x and y are divided by the depth: at
    // depth −10 the view reaches from −10 to 10. Near and far land on −1 and 1: z = −1 gives (101
    // − 200) / 99 = −1 with w = 1, and z = −100 gives 9900 / 99 = 100 with w = 100.
    return CMatrix4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0);
}

/// The alpha of an atlas pixel, y counted from the bottom.
class CAtlas
{
public:
    // Takes the fourth byte of each pixel as its alpha. The image must be 256 × 256 with no
    // padding between rows, since the pixels are read as one run. With another pixel size the
    // expectation fails and the alphas stay 0, so the bytes are not read with the wrong stride.
    explicit CAtlas(const CImage& image) : m_alpha(std::size_t(c_atlas * c_atlas))
    {
        EXPECT_EQ(image.GetBytesPerPixel(), 4u);
        if (image.GetBytesPerPixel() != 4)
            return;
        for (int i = 0; i < c_atlas * c_atlas; ++i)
            m_alpha[std::size_t(i)] = image.Data()[4 * i + 3];
    }
    // Copies the alphas out, so the bitmap is needed only while the constructor runs and a
    // temporary one will do.
    explicit CAtlas(FIBITMAP* bitmap) : m_alpha(std::size_t(c_atlas * c_atlas))
    {
        for (int y = 0; y < c_atlas; ++y)
            for (int x = 0; x < c_atlas; ++x)
                m_alpha[std::size_t(y * c_atlas + x)] = test::ColourAt(bitmap, unsigned(x), unsigned(y)).rgbReserved;
    }

    int Alpha(int x, int y) const { return m_alpha[std::size_t(y * c_atlas + x)]; }
    /// How many pixels of a row of a cell are covered more than half.
    int RowCoverage(int column, int row, int y) const
    {
        int covered = 0;
        for (int x = 0; x < c_cell; ++x)
            covered += Alpha(column * c_cell + x, row * c_cell + y) > 127;
        return covered;
    }
    int CellCoverage(int column, int row) const
    {
        int covered = 0;
        for (int y = 0; y < c_cell; ++y)
            covered += RowCoverage(column, row, y);
        return covered;
    }
    /// Whether the 1-pixel ring around the cell is fully transparent.
    bool MarginClear(int column, int row) const
    {
        // One index walks the four edges together: bottom, top, left and right. The corners are
        // visited twice, which does no harm.
        for (int i = 0; i < c_cell; ++i)
            for (const auto& [x, y] : {std::pair{i, 0}, {i, c_cell - 1}, {0, i}, {c_cell - 1, i}})
                if (Alpha(column * c_cell + x, row * c_cell + y) != 0)
                    return false;
        return true;
    }
    // Compares alpha alone, so two atlases that differ only in colour count as equal.
    bool operator==(const CAtlas& other) const { return m_alpha == other.m_alpha; }

private:
    std::vector<std::uint8_t> m_alpha;
};

/// The marker picture of a built-in id, as the registry's texture carries it.
CTexture* MarkerTexture(CMarkerObject& marker)
{
    // A marker registered without a texture leaves the state set with no texture states; that case
    // gives null instead of an access to unit 0. The pointer is borrowed from the marker's state
    // set.
    const CStateSet* states = marker.GetOnlyRenderable()->GetStateSet();
    return states->GetTextureStates().empty() ? nullptr : states->GetTextureState(std::size_t(0))->GetTexture();
}

/// The recording backend, a device with a 64 × 64 viewport at (10, 20) of its window and a
/// perspective view, and a registry emptied before and after each test.
class MarkerTest : public ::testing::Test
{
protected:
    MarkerTest()
    {
        // The registry is static and outlives a test, so markers left by an earlier one are
        // dropped first. The marker built first in a test then has to build the built-in ones
        // again.
        CMarker::ReleaseRegistry();
        m_device.SetViewport(10, 20, 64, 64);
        // With an identity view, scene points are already in eye space, and the projection alone
        // decides their pixels.
        m_device.SetViewMatrix(CMatrix4f());
        m_device.SetProjectionMatrix(Perspective());
    }
    // The destructor's body runs before the members are destroyed, so the registry lets go of its
    // textures while m_backend still exists.
    ~MarkerTest() override { CMarker::ReleaseRegistry(); }

    /// Where the device puts a scene point on the viewport's own canvas.
    CVec2f CanvasPixel(const CVec3f& point) const
    {
        CVec2f screen;
        // The device answers in window pixels, so the viewport's origin is taken off again. A
        // point on the view axis comes out as (42, 52) in the window and (32, 32) on the canvas.
        m_device.SceneToScreenPoint(point, screen);
        return {screen.x - 10.0f, screen.y - 20.0f};
    }

    // The backend must be declared before the device: the device is built on its log, and members
    // are destroyed in reverse order, so the device goes first.
    CTestBackend m_backend;
    test::CDrawRecordingDevice m_device{m_backend.Log()};
};

// ---- The atlas ---------------------------------------------------------------------------

TEST_F(MarkerTest, TheAtlasHoldsEachBuiltInPictureInTheCellItsOffsetNames)
{
    const std::filesystem::path file =
        std::filesystem::path(CBrannickHelper::ms_strResourcesPath) / "BuildinMarkers.png";
    ASSERT_TRUE(std::filesystem::exists(file)) << "the generator's output is committed in the resource folder";
    const test::BitmapPtr bitmap = test::LoadPicture(file);
    // The size and depth are asserted before the atlas is read, because CAtlas walks 256 × 256
    // pixels without checking the bitmap's bounds.
    ASSERT_EQ(FreeImage_GetWidth(bitmap.get()), 256u);
    ASSERT_EQ(FreeImage_GetHeight(bitmap.get()), 256u);
    ASSERT_EQ(FreeImage_GetBPP(bitmap.get()), 32u);
    const CAtlas atlas(bitmap.get());

    // One object serves for all ids. SetMarkerType rewrites its quad, and the texture coordinates
    // read back from the quad tell which cell the registry assigned to the id.
    const CRefPtr<CMarkerObject> probe = new CMarkerObject({}, 0, CColor::White, false);
    for (int id = 0; id < CMarker::c_buildinMarkerCount; ++id) {
        SCOPED_TRACE("marker " + std::to_string(id));
        ASSERT_TRUE(CMarker::HasMarker(id));
        probe->SetMarkerType(id);
        // The quad's lower-left texture coordinate is the marker's offset.
        std::vector<CVec2f> coordinates;
        static_cast<CPrimitiveRenderable*>(probe->GetOnlyRenderable())->GetTextureArray(0, coordinates);
        ASSERT_EQ(coordinates.size(), 4u);
        // Adding a half rounds to the nearest cell, so a tiny error below a whole number does not
        // drop to the cell before. For the letter A, 0.0625 gives 1.5 and column 1, and 0.8125
        // gives 13.5 and row 13.
        const int column = int(coordinates[1].x * 16.0f + 0.5f);
        const int row = int(coordinates[1].y * 16.0f + 0.5f);
        EXPECT_FLOAT_EQ(coordinates[2].x - coordinates[1].x, 0.0625f);
        EXPECT_FLOAT_EQ(coordinates[0].y - coordinates[1].y, 0.0625f);
        EXPECT_GT(atlas.CellCoverage(column, row), 30) << "a picture in the named cell";
        EXPECT_TRUE(atlas.MarginClear(column, row)) << "with a transparent 1-pixel margin";
        // An atlas stored upside down would have its pictures in the mirrored rows. The letter A
        // sits in row 13, so the same column of row 2 has to be empty.
        EXPECT_EQ(atlas.CellCoverage(column, 15 - row), 0) << "and nothing in the cell a flip would name";
    }
    // Rows counted from the bottom: the triangle's apex and the letter A's point are up.
    EXPECT_EQ(atlas.RowCoverage(0, 0, 7), 14) << "the square fills its 14 × 14 picture";
    // The margin takes up pixel rows 0 and 15 of a cell, so rows 2 and 13 lie just inside the
    // bottom and top of the picture.
    EXPECT_GT(atlas.RowCoverage(2, 0, 2), 10) << "the triangle's base at the bottom";
    EXPECT_LT(atlas.RowCoverage(2, 0, 13), 4) << "its apex at the top";
    EXPECT_GT(atlas.RowCoverage(1, 13, 3), atlas.RowCoverage(1, 13, 12)) << "A is wider at its foot";
    for (int y = 0; y < c_atlas; ++y) {
        for (int x = 0; x < c_atlas; ++x) {
            const RGBQUAD pixel = test::ColourAt(bitmap.get(), unsigned(x), unsigned(y));
            // Fully transparent pixels may have any colour. Partly transparent ones are checked
            // too, so edges darkened towards grey would fail here.
            if (pixel.rgbReserved != 0) {
                ASSERT_TRUE(pixel.rgbRed == 255 && pixel.rgbGreen == 255 && pixel.rgbBlue == 255)
                    << "white pictures, the edges in alpha, at " << x << ", " << y;
            }
        }
    }
}

TEST_F(MarkerTest, WithoutTheFileTheLibraryCarriesTheSameAtlas)
{
    const std::wstring saved = CBrannickHelper::ms_strResourcesPath;
    const std::filesystem::path file = std::filesystem::path(saved) / "BuildinMarkers.png";
    // The committed picture is read from the real folder, to be compared with what the registry
    // builds when its folder has no such file.
    const CAtlas committed(test::LoadPicture(file).get());

    test::CTempDir empty;
    // The trailing slash belongs to the setting: the texture name expected below is this string
    // with the file name appended.
    CBrannickHelper::ms_strResourcesPath = empty.Path().wstring() + L"/";
    const CRefPtr<CMarkerObject> marker = new CMarkerObject({}, CMarker::MT_STAR_16_16, CColor::White, false);
    // The path is static and shared by the other tests. It is put back before the first assertion,
    // because a failed ASSERT returns at once and would leave it pointing at a deleted folder.
    // Restoring it this early works because the constructor above has already built the atlas.
    CBrannickHelper::ms_strResourcesPath = saved;
    CTexture* texture = MarkerTexture(*marker);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetName(), empty.Path().wstring() + L"/BuildinMarkers.png") << "named by the file's path";
    ASSERT_EQ(texture->GetImageSource().size(), 1u);
    EXPECT_TRUE(CAtlas(*texture->GetImageSource()[0]) == committed);
    for (int id = 0; id < CMarker::c_buildinMarkerCount; ++id)
        EXPECT_TRUE(CMarker::HasMarker(id)) << id;
}

TEST_F(MarkerTest, AnAtlasFileInTheResourceFolderTakesPrecedence)
{
    const std::wstring saved = CBrannickHelper::ms_strResourcesPath;
    test::CTempDir folder;
    // The fields run blue, green, red, alpha, so this is opaque red over the whole picture.
    test::WritePicture(folder.Path() / "BuildinMarkers.png", FIF_PNG, 256, 256, 32, [](unsigned, unsigned) {
        return RGBQUAD{0, 0, 255, 255};
    });
    CBrannickHelper::ms_strResourcesPath = folder.Path().wstring() + L"/";
    const CRefPtr<CMarkerObject> marker = new CMarkerObject({}, 0, CColor::White, false);
    CBrannickHelper::ms_strResourcesPath = saved;
    CTexture* texture = MarkerTexture(*marker);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetImageSource().size(), 1u);
    const CImage& image = *texture->GetImageSource()[0];
    const std::uint8_t* pixel = image.Data();
    // The red and blue bytes may come in either order: opaque red has 255 in one of them and 0 in
    // the other, while a white pixel has 255 in both.
    EXPECT_TRUE(pixel[0] == 0 || pixel[2] == 0) << "the file's red picture, not the white atlas";
}

TEST_F(MarkerTest, TheBuiltInMarkersAreBuiltOnce)
{
    const CRefPtr<CMarkerObject> first = new CMarkerObject({}, 1, CColor::White, false);
    // A marker set reaches the registry by another route than a marker object, and it too must
    // find the atlas that the first marker built.
    const CRefPtr<CMarkerSet> set = new CMarkerSet({{0, 0, -5}}, 2, CColor::White, false);
    CTexture* atlas = MarkerTexture(*first);
    ASSERT_NE(atlas, nullptr);
    const CTextureState* state = set->GetMarkerSetRenderable()->GetStateSet()->GetTextureState(std::size_t(0));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetTexture(), atlas) << "one atlas for every built-in marker";

    // A host marker put on a built-in id afterwards is not built over again.
    CMarker::AddMarker(nullptr, CMarker(3, {4, 4}, {0, 0}, {0, 0}));
    // Creating a marker is what starts a build. If the finished one were not remembered, it would
    // run again here and put the 16 × 16 picture back, with a first corner at (−8, 8) instead of
    // (−2, 2).
    const CRefPtr<CMarkerObject> second = new CMarkerObject({}, 3, CColor::White, false);
    std::vector<CVec3f> positions;
    static_cast<CPrimitiveRenderable*>(second->GetOnlyRenderable())->GetVertexArray(positions);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], CVec3f(-2, 2, 0)) << "the host's 4 × 4 marker, not rebuilt over";
}

// This test uses no fixture, because MarkerTest would bring a backend with it and the first half
// needs there to be none.
TEST(MarkerRegistryTest, AFailedBuildIsTriedAgainOnceABackendExists)
{
    CMarker::ReleaseRegistry();
    {
        test::CLogCapture log;
        // No render system registered: no texture manager.
        const CRefPtr<CMarkerObject> early = new CMarkerObject({}, 1, CColor::White, false);
        EXPECT_FALSE(CMarker::HasMarker(1));
        // Id 0 is the fallback, and the object reports it even though the built-in markers could
        // not be built.
        EXPECT_EQ(early->GetMarkerType(), 0);
    }
    CTestBackend backend;
    const CRefPtr<CMarkerObject> later = new CMarkerObject({}, 1, CColor::White, false);
    EXPECT_TRUE(CMarker::HasMarker(1)) << "the failure was not permanent";
    EXPECT_EQ(later->GetMarkerType(), 1);
}

TEST(MarkerRegistryTest, TheRegistryLetsGoOfItsTexturesBeforeTheBackendGoes)
{
    CMarker::ReleaseRegistry();
    {
        // The backend is declared before the marker, so at the end of the block the marker goes
        // first and the backend after it. ReleaseRegistry is not called in between, so the empty
        // registry seen below is the work of the backend's end.
        CTestBackend backend;
        const CRefPtr<CMarkerObject> marker = new CMarkerObject({}, 0, CColor::White, false);
        EXPECT_TRUE(CMarker::HasMarker(0));
    }
    EXPECT_FALSE(CMarker::HasMarker(0)) << "emptied with the render-system registry";
    CTestBackend again;
    const CRefPtr<CMarkerObject> marker = new CMarkerObject({}, 0, CColor::White, false);
    EXPECT_NE(MarkerTexture(*marker), nullptr) << "and built again for the next backend";
}

TEST_F(MarkerTest, HostMarkersAreRegisteredByTextureOrByFile)
{
    test::CTempDir folder;
    const std::filesystem::path file = test::WritePicture(folder.Path() / "pins.png", FIF_PNG, 8, 8, 32, test::Pattern);
    // Both ids name the same file and differ only in the part of the picture they use, so
    // comparing the texture pointers shows whether the file was loaded a second time.
    ASSERT_TRUE(CMarker::AddMarker(file.wstring(), CMarker(20, {8, 8}, {0, 0}, {1, 1})));
    ASSERT_TRUE(CMarker::AddMarker(file.wstring(), CMarker(21, {8, 8}, {0, 0}, {0.5f, 0.5f})));
    const CRefPtr<CMarkerObject> a = new CMarkerObject({}, 20, CColor::White, false);
    const CRefPtr<CMarkerObject> b = new CMarkerObject({}, 21, CColor::White, false);
    EXPECT_EQ(MarkerTexture(*a), MarkerTexture(*b)) << "the file is loaded once";

    // A file that cannot be loaded makes AddMarker return false and leaves the id unregistered.
    EXPECT_FALSE(CMarker::AddMarker((folder.Path() / "missing.png").wstring(), CMarker(22, {8, 8}, {}, {})));
    EXPECT_FALSE(CMarker::HasMarker(22));

    // Id 20 is already taken. Adding it again replaces the whole entry, so the null texture also
    // removes the one loaded from the file.
    CMarker::AddMarker(nullptr, CMarker(20, {32, 8}, {0, 0}, {1, 1}));
    const CRefPtr<CMarkerObject> replaced = new CMarkerObject({}, 20, CColor::White, false);
    EXPECT_EQ(MarkerTexture(*replaced), nullptr) << "marker and texture replaced";
    EXPECT_FALSE(CMarker::HasMarker(42));
}

// ---- Marker objects ------------------------------------------------------------------------

TEST_F(MarkerTest, AMarkerObjectIsATexturedStripOfTheMarkersSize)
{
    test::CLogCapture log;
    const CRefPtr<CMarkerObject> marker = new CMarkerObject({1, 2, 3}, 99, CColor(255, 0, 0), false);
    EXPECT_TRUE(log.Contains(L"marker with id #99# not found, replaced with default marker #MT_SQUARE_16_16#.",
                             LL_FAILED_OPERATION));
    EXPECT_EQ(marker->GetMarkerType(), 0) << "the marker drawn";
    EXPECT_EQ(marker->Flags(), SNF_OVERLAY);
    EXPECT_EQ(marker->GetColor(), CColor(255, 0, 0));

    auto* quad = static_cast<CPrimitiveRenderable*>(marker->GetOnlyRenderable());
    EXPECT_EQ(quad->PrimitiveType(), OT_TRIANGLE_STRIP);
    std::vector<CVec3f> positions;
    quad->GetVertexArray(positions);
    // The strip runs upper left, lower left, upper right, lower right, centred on the anchor: a 16
    // × 16 marker reaches 8 pixels to each side. The texture coordinates below follow the same
    // order.
    EXPECT_EQ(positions, (std::vector<CVec3f>{{-8, 8, 0}, {-8, -8, 0}, {8, 8, 0}, {8, -8, 0}}));
    std::vector<CVec2f> coordinates;
    quad->GetTextureArray(0, coordinates);
    EXPECT_EQ(coordinates, (std::vector<CVec2f>{{0, 0.0625f}, {0, 0}, {0.0625f, 0.0625f}, {0.0625f, 0}}));
    std::vector<CColor> colours;
    quad->GetColorArray(colours);
    EXPECT_TRUE(colours.empty()) << "tinted by the material, not by vertex colours";
    const CStateSet* states = quad->GetStateSet();
    EXPECT_EQ(states->GetTextureStates().size(), 1u);
    // Together with the overlay flag, a depth test that passes everywhere keeps the marker from
    // being hidden by the scene in front of it.
    EXPECT_EQ(states->GetDepthTestFunction(), FTF_ALWAYS_PASS);
    EXPECT_FALSE(states->GetLightingEnabled());

    // The message of the constructor's fallback is dropped, so the next match can only come from
    // SetMarkerType.
    log.Clear();
    EXPECT_FALSE(marker->SetMarkerType(77));
    EXPECT_TRUE(log.Contains(L"Marker with id #77# not found.", LL_FAILED_OPERATION));
    EXPECT_TRUE(marker->SetMarkerType(CMarker::MT_LETTER_A_16_16));
    quad->GetTextureArray(0, coordinates);
    // Index 1 is the lower-left corner, here of column 1 and row 13: 1 / 16 and 13 / 16.
    EXPECT_EQ(coordinates[1], CVec2f(0.0625f, 0.8125f));
    // The state set pointer was taken before the change, so SetMarkerType has to alter the set in
    // place and not hand the quad a new one.
    EXPECT_EQ(states->GetTextureStates().size(), 1u) << "unit 0 replaced, no second unit";

    CMarker::AddMarker(nullptr, CMarker(30, {32, 8}, {0.5f, 0.5f}, {0.25f, 0.125f}));
    EXPECT_TRUE(marker->SetMarkerType(30));
    quad->GetVertexArray(positions);
    // Half of 32 × 8 pixels is 16 and 4. The bounding box has to follow the new size as well.
    EXPECT_EQ(positions, (std::vector<CVec3f>{{-16, 4, 0}, {-16, -4, 0}, {16, 4, 0}, {16, -4, 0}}));
    EXPECT_EQ(marker->GetLocalBoundingBox().Max, CVec3f(16, 4, 0));
}

TEST_F(MarkerTest, AMarkerObjectKeepsItsPixelSizeAtAnyDistance)
{
    for (const float depth : {-3.0f, -40.0f}) {
        SCOPED_TRACE(depth);
        const CRefPtr<CMarkerObject> marker = new CMarkerObject({0.5f, -0.25f, depth}, 0, CColor::White, false);
        // The transform depends on the device's viewport and matrices. One pixel is depth / 32
        // scene units here, so the corner 8 pixels out lies 0.75 units from the anchor at depth −3
        // and 10 units at depth −40.
        const CMatrix4f world = *marker->GetAbsoluteTransform(&m_device);
        const CVec2f centre = CanvasPixel(world.TransformPoint({0, 0, 0}));
        const CVec2f corner = CanvasPixel(world.TransformPoint({8, 8, 0}));
        EXPECT_NEAR(corner.x - centre.x, 8.0f, 1e-3f);
        EXPECT_NEAR(corner.y - centre.y, 8.0f, 1e-3f);
        const CVec2f anchor = CanvasPixel({0.5f, -0.25f, depth});
        // The anchor falls between whole pixels, near (37.33, 29.33) at depth −3, and the
        // tolerance is far below a pixel, so a marker snapped to the pixel grid would fail.
        EXPECT_NEAR(centre.x, anchor.x, 1e-3f);
        EXPECT_NEAR(centre.y, anchor.y, 1e-3f);
    }
}

// ---- Marker sets ---------------------------------------------------------------------------

/// Points spread over the view at depth −10.
std::vector<CVec3f> Points(std::size_t count)
{
    std::vector<CVec3f> points;
    // Points fill rows of 100 in steps of 0.1, from (−5, −5) up to (4.9, 4.9) for 10000 of them,
    // which is inside the view at this depth. The first point has the smallest x and y, and the
    // bounding box check further down relies on that.
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({float(i % 100) * 0.1f - 5.0f, float(i / 100) * 0.1f - 5.0f, -10.0f});
    return points;
}

TEST_F(MarkerTest, AMarkerSetDrawsEveryPointInOneCallAtItsProjectedPixel)
{
    for (const std::size_t count : {1u, 2u, 10000u}) {
        SCOPED_TRACE(count);
        const std::vector<CVec3f> points = Points(count);
        const CRefPtr<CMarkerSet> set = new CMarkerSet(points, CMarker::MT_DISC_16_16, CColor(0, 0, 255), false);
        m_device.Clear();
        set->GetMarkerSetRenderable()->Render(&m_device);
        ASSERT_EQ(m_device.Draws().size(), 1u);
        const test::CRecordedDraw& draw = m_device.Draws()[0];
        EXPECT_EQ(draw.primitiveType, OT_TRIANGLE_LIST);
        // Each point becomes two separate triangles, because a list, unlike a strip, can hold many
        // unconnected quads in one draw.
        ASSERT_EQ(draw.vertices.size(), 6 * count);
        EXPECT_EQ(draw.view, CMatrix4f()) << "drawn on the canvas";
        // Small sets are checked in full. Of the 10000 points, 11 are sampled; 997 is not a
        // multiple of the row length of 100, so the samples fall in different columns as well as
        // rows.
        for (std::size_t i = 0; i<count; i += count> 2 ? 997 : 1) {
            const CVec2f pixel = CanvasPixel(points[i]);
            const CVec3f first = Position(draw.vertices[6 * i]);
            const CVec3f last = Position(draw.vertices[6 * i + 5]);
            // Vertex 0 is the quad's upper-left corner and vertex 5 its lower-right one. Point 0
            // projects to (16, 16), so they lie at (8, 24) and (24, 8).
            EXPECT_NEAR(first.x, pixel.x - 8, 1e-3f) << "viewport-local, not window pixels";
            EXPECT_NEAR(first.y, pixel.y + 8, 1e-3f);
            EXPECT_NEAR(last.x, pixel.x + 8, 1e-3f);
            EXPECT_NEAR(last.y, pixel.y - 8, 1e-3f);
            // The disc is in column 1 of the bottom row, so its cell runs from 0.0625 to 0.125
            // across and from 0 to 0.0625 up.
            EXPECT_EQ(TexCoord(draw.vertices[6 * i]), CVec2f(0.0625f, 0.0625f));
            EXPECT_EQ(TexCoord(draw.vertices[6 * i + 5]), CVec2f(0.125f, 0));
            EXPECT_EQ(Colour(draw.vertices[6 * i + 3]), CColor(0, 0, 255));
        }
    }
}

TEST_F(MarkerTest, GrowingAndShrinkingASetKeepsItsColoursAndCoordinates)
{
    const CRefPtr<CMarkerSet> set = new CMarkerSet(Points(3), CMarker::MT_STAR_16_16, CColor::White, false);
    EXPECT_FALSE(set->IsCustomColor());
    // The colour is set once, before the resizing. Vertices added later, even after the set has
    // been empty, must still get it from the renderable.
    set->SetColor(CColor(10, 200, 30));
    EXPECT_TRUE(set->IsCustomColor());
    CMarkerSetRenderable* renderable = set->GetMarkerSetRenderable();
    // The set starts at 3 points, then grows, shrinks, empties and fills again. The only odd
    // count, 7, goes through SwapPointList and the others through SetPointList.
    for (const std::size_t count : {50u, 2u, 0u, 7u}) {
        SCOPED_TRACE(count);
        std::vector<CVec3f> points = Points(count);
        if (count % 2)
            renderable->SwapPointList(points);
        else
            renderable->SetPointList(points);
        m_device.Clear();
        renderable->Render(&m_device);
        if (count == 0) {
            EXPECT_TRUE(m_device.Draws().empty()) << "an empty set draws nothing";
            EXPECT_FALSE(set->GetBoundingBox().IsValid());
            // Without a draw there is no first record to look at, so the vertex checks are
            // skipped.
            continue;
        }
        ASSERT_EQ(m_device.Draws().size(), 1u);
        const auto& vertices = m_device.Draws()[0].vertices;
        ASSERT_EQ(vertices.size(), 6 * count);
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            ASSERT_EQ(Colour(vertices[v]), CColor(10, 200, 30)) << v;
            const CVec2f uv = TexCoord(vertices[v]);
            // The star's cell is column 3 of the bottom row, so its corners have x at 3 / 16 or 4
            // / 16 and y at 0 or 1 / 16.
            ASSERT_TRUE(uv.y == 0 || uv.y == 0.0625f) << v;
            ASSERT_TRUE(uv.x == 0.1875f || uv.x == 0.25f) << v;
        }
        // The list is made afresh because SwapPointList may have exchanged the contents of points.
        EXPECT_EQ(set->GetBoundingBox().Min, Points(count)[0]) << "the scene box is the points'";
    }
}

TEST_F(MarkerTest, AMarkerSetsDrawLeavesTheNodeAlone)
{
    const CRefPtr<CMarkerSet> set = new CMarkerSet(Points(4), 0, CColor::White, false);
    // Asking for the box brings it up to date. The assertion after it makes sure the node starts
    // out not dirty, otherwise the check after the draw would prove nothing.
    const CBox3<float> box = set->GetBoundingBox();
    ASSERT_FALSE(set->IsBoundingBoxDirty());
    set->GetMarkerSetRenderable()->Render(&m_device);
    EXPECT_FALSE(set->IsBoundingBoxDirty()) << "no box or index work from the draw";
    EXPECT_EQ(set->GetBoundingBox(), box);
}

TEST_F(MarkerTest, AMarkerSetChangesItsMarkerOnlyToOneWithATexture)
{
    const CRefPtr<CMarkerSet> set = new CMarkerSet(Points(2), 42, CColor::White, false);
    CMarkerSetRenderable* renderable = set->GetMarkerSetRenderable();
    EXPECT_EQ(renderable->GetMarkerType(), 0) << "an unknown id falls back to the built square";
    CStateSet* states = renderable->GetStateSet();
    ASSERT_EQ(states->GetTextureStates().size(), 1u);
    CTexture* atlas = states->GetTextureState(std::size_t(0))->GetTexture();
    ASSERT_NE(atlas, nullptr);

    // Id 50 is registered but has no texture, and id 51 is not registered at all. A set refuses
    // both, whereas a marker object accepts a marker without a texture.
    CMarker::AddMarker(nullptr, CMarker(50, {8, 8}, {}, {}));
    set->SetMarkerType(50);
    set->SetMarkerType(51);
    EXPECT_EQ(renderable->GetMarkerType(), 0) << "ids without a texture are ignored";

    set->SetMarkerType(CMarker::MT_LETTER_E_16_16);
    EXPECT_EQ(renderable->GetMarkerType(), CMarker::MT_LETTER_E_16_16);
    ASSERT_EQ(states->GetTextureStates().size(), 1u) << "unit 0 replaced, no texture in unit 1";
    EXPECT_EQ(states->GetTextureState(std::size_t(0))->GetTexture(), atlas);
    m_device.Clear();
    renderable->Render(&m_device);
    ASSERT_EQ(m_device.Draws().size(), 1u);
    // Vertex 1 is the lower-left corner of the letter E's cell, column 5 and row 13: 5 / 16 and 13
    // / 16.
    EXPECT_EQ(TexCoord(m_device.Draws()[0].vertices[1]), CVec2f(0.3125f, 0.8125f));
}

} // namespace
} // namespace kbe

// The host program: it starts the engine, draws its sample scene of lit boxes through the
// pass chain and the OpenGL render system into the PNG file it names, and says where it wrote
// it; with --frames it reports frame times, draw calls and vertices. The picture is read back
// with FreeImage and checked for what the scene holds.

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace kbe::test {
namespace {

bool IsBackground(const RGBQUAD& pixel)
{
    return pixel.rgbRed == 30 && pixel.rgbGreen == 34 && pixel.rgbBlue == 46;
}

// Pixels of the picture that pass the test.
template <class Test>
int Count(FIBITMAP* picture, Test test)
{
    int count = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(picture); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(picture); ++x)
            count += test(ColourAt(picture, x, y)) ? 1 : 0;
    return count;
}

TEST(BrannickView, TheHostWritesItsSampleSceneAsAPng)
{
    CTempDir folder;
    const std::filesystem::path output = folder.Path() / "pictures" / "boxes.png";
    const ChildResult result =
        RunChild(BinaryFolder() / "BrannickView", {"--boxes", "400", "--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Wrote the sample scene (400 boxes, 256 x 256) to " + output.string()),
              std::string::npos)
        << result.output;

    const BitmapPtr picture = LoadPicture(output);
    ASSERT_EQ(FreeImage_GetFileType(output.string().c_str(), 0), FIF_PNG);
    ASSERT_EQ(FreeImage_GetWidth(picture.get()), 256u);
    ASSERT_EQ(FreeImage_GetHeight(picture.get()), 256u);
    // FreeImage counts rows from the bottom: the sky above the grid is the top rows.
    EXPECT_TRUE(IsBackground(ColourAt(picture.get(), 0, 255)));
    const int boxes = Count(picture.get(), [](const RGBQUAD& p) { return !IsBackground(p); });
    EXPECT_GT(boxes, 256 * 256 / 4);
    // The grid runs from teal to orange, and the light shades the faces of each.
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return p.rgbBlue > p.rgbRed + 40; }), 500);
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return p.rgbRed > p.rgbBlue + 40; }), 500);
}

// "--scene streams" draws the stream renderables: lines, stippled lines, triangles and points
// in their own colours, and the orange reference beside them.
TEST(BrannickView, TheStreamSceneShowsItsStreamRenderables)
{
    CTempDir folder;
    const std::filesystem::path output = folder.Path() / "streams.png";
    const ChildResult result =
        RunChild(BinaryFolder() / "BrannickView", {"--scene", "streams", "--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Wrote the stream renderables (256 x 256) to " + output.string()), std::string::npos)
        << result.output;
    const BitmapPtr picture = LoadPicture(output);
    const auto near = [](const RGBQUAD& p, int r, int g, int b) {
        return std::abs(p.rgbRed - r) < 12 && std::abs(p.rgbGreen - g) < 12 && std::abs(p.rgbBlue - b) < 12;
    };
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 50, 90, 230); }), 500) << "the blue fan";
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 200, 60, 200); }), 500) << "the magenta fan";
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 200, 120, 48); }), 500)
        << "the reference, orange at factor 0.8";
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 60, 200, 90); }), 10) << "a stippled line";
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 245, 245, 245); }), 20) << "the points";
}

// "--scene legend" colours the boxes by height and shows the legend's bar over its light plane
// at the top right.
TEST(BrannickView, TheLegendSceneShowsTheBoxesColouredByHeight)
{
    CTempDir folder;
    const std::filesystem::path output = folder.Path() / "legend.png";
    const ChildResult result =
        RunChild(BinaryFolder() / "BrannickView", {"--scene", "legend", "--boxes", "400", "--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const BitmapPtr picture = LoadPicture(output);
    const auto near = [](const RGBQUAD& p, int r, int g, int b) {
        return std::abs(p.rgbRed - r) < 12 && std::abs(p.rgbGreen - g) < 12 && std::abs(p.rgbBlue - b) < 12;
    };
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 40, 70, 200); }), 200) << "the bar's foot";
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 220, 60, 40); }), 200) << "the bar's top";
    EXPECT_GT(
        Count(picture.get(), [](const RGBQUAD& p) { return p.rgbRed > 200 && p.rgbGreen > 200 && p.rgbBlue > 200; }),
        1000)
        << "the plane";
}

// "--scene grid" lays a plan's axis grid over the boxes: its axis lines in their red, the
// label circles, extension and dimension lines in their green, with white texts.
TEST(BrannickView, TheGridSceneShowsTheAxisGridWithItsDimensions)
{
    CTempDir folder;
    const std::filesystem::path output = folder.Path() / "grid.png";
    const ChildResult result =
        RunChild(BinaryFolder() / "BrannickView", {"--scene", "grid", "--boxes", "400", "--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const BitmapPtr picture = LoadPicture(output);
    const auto near = [](const RGBQUAD& p, int r, int g, int b) {
        return std::abs(p.rgbRed - r) < 12 && std::abs(p.rgbGreen - g) < 12 && std::abs(p.rgbBlue - b) < 12;
    };
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 230, 60, 50); }), 300) << "the axis lines";
    EXPECT_GT(Count(picture.get(), [&](const RGBQUAD& p) { return near(p, 90, 220, 120); }), 300)
        << "the labels and dimensions";
    EXPECT_GT(
        Count(picture.get(), [](const RGBQUAD& p) { return p.rgbRed > 230 && p.rgbGreen > 230 && p.rgbBlue > 230; }),
        40)
        << "the label and dimension texts";
}

TEST(BrannickView, FramesReportTheirTimesDrawCallsAndVertices)
{
    CTempDir folder;
    // A single frame asked for is reported too.
    for (const std::string frames : {"1", "3"}) {
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView",
                                            {"--frames", frames, "--boxes", "100", "--eye", "0,-400,300", "--target",
                                             "0,0,0", "--output", (folder.Path() / "f.png").string()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(std::regex_search(result.output,
                                      std::regex("Frames: " + frames +
                                                 ", frame time median [0-9.]+ ms, minimum [0-9.]+ "
                                                 "ms, maximum [0-9.]+ ms")))
            << result.output;
        // 100 boxes of 24 vertices, all in view.
        EXPECT_NE(result.output.find("Per frame: 100 draw calls, 2400 vertices"), std::string::npos) << result.output;
    }
}

TEST(BrannickView, FitFramesTheSceneSeenFromAfar)
{
    CTempDir folder;
    const auto covered = [&folder](bool fit) {
        std::vector<std::string> arguments = {"--boxes",  "100",   "--eye",    "0,-60000,40000",
                                              "--target", "0,0,0", "--output", (folder.Path() / "fit.png").string()};
        if (fit)
            arguments.push_back("--fit");
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const BitmapPtr picture = LoadPicture(folder.Path() / "fit.png");
        return Count(picture.get(), [](const RGBQUAD& p) { return !IsBackground(p); });
    };
    // From 72000 units away the grid is a speck; fitted, it fills a good part of the view.
    EXPECT_LT(covered(false), 256 * 256 / 100);
    EXPECT_GT(covered(true), 256 * 256 / 5);
}

/// The picture of 100 boxes drawn twice with the extra arguments, and what it printed.
BitmapPtr DrawBoxes(const CTempDir& folder, const std::string& name, std::vector<std::string> extra,
                    std::string* output = nullptr)
{
    std::vector<std::string> arguments{"--boxes", "100", "--frames", "2"};
    arguments.push_back("--output");
    arguments.push_back((folder.Path() / name).string());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(std::regex_search(result.output,
                                  std::regex("Per frame: [0-9]+ draw calls, [0-9]+ vertices, [0-9]+ state changes")))
        << result.output;
    if (output)
        *output = result.output;
    return LoadPicture(folder.Path() / name);
}

/// The pixels of two pictures of one size whose channels differ by more than the tolerance.
int DifferingPixels(FIBITMAP* a, FIBITMAP* b, int tolerance)
{
    int differing = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(a); ++x) {
            const RGBQUAD p = ColourAt(a, x, y), q = ColourAt(b, x, y);
            differing += std::abs(p.rgbRed - q.rgbRed) > tolerance || std::abs(p.rgbGreen - q.rgbGreen) > tolerance ||
                std::abs(p.rgbBlue - q.rgbBlue) > tolerance;
        }
    return differing;
}

// "--animate" moves time on by 1/30 s a frame: the same number of frames gives the same
// picture, more frames another view, and the red box travelling above the grid is in it.
TEST(BrannickView, AnimationsRepeatExactly)
{
    CTempDir folder;
    const auto red = [](const RGBQUAD& pixel) {
        return pixel.rgbRed > 120 && pixel.rgbGreen < 70 && pixel.rgbBlue < 80;
    };
    const BitmapPtr first = DrawBoxes(folder, "first.png", {"--animate", "--frames", "30"});
    const BitmapPtr again = DrawBoxes(folder, "again.png", {"--animate", "--frames", "30"});
    const BitmapPtr later = DrawBoxes(folder, "later.png", {"--animate", "--frames", "60"});
    EXPECT_EQ(DifferingPixels(first.get(), again.get(), 0), 0);
    EXPECT_GT(DifferingPixels(first.get(), later.get(), 8), 256 * 256 / 10) << "the camera moved on";
    EXPECT_GT(Count(first.get(), red), 60) << "the box; the grid alone has a few such pixels";
    EXPECT_GT(Count(later.get(), red), 60);
}

// "--model A.obj,B.obj,C.obj --animate" plays the poses as one vertex-morph animation, 30
// frames a pose: a flat sheet that bends up, then down.
TEST(BrannickView, ModelPosesPlayAsOneMorph)
{
    CTempDir folder;
    std::string poses;
    for (const char* lift : {"0", "3", "-3"}) {
        const std::string name = std::string("pose") + (lift[0] == '-' ? "down" : lift) + ".obj";
        poses += (poses.empty() ? "" : ",") +
            folder.WriteFile(name, std::string("v 0 0 0\nv 4 0 0\nv 4 2 ") + lift + "\nv 0 2 0\nf 1 2 3 4\n").string();
    }
    const auto draw = [&](const char* frames) {
        const std::filesystem::path output = folder.Path() / (std::string(frames) + ".png");
        const ChildResult result =
            RunChild(BinaryFolder() / "BrannickView",
                     {"--model", poses, "--animate", "--frames", frames, "--output", output.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return LoadPicture(output);
    };
    const BitmapPtr flat = draw("1");
    const BitmapPtr up = draw("30");
    const BitmapPtr again = draw("30");
    EXPECT_EQ(DifferingPixels(up.get(), again.get(), 0), 0);
    EXPECT_GT(DifferingPixels(flat.get(), up.get(), 8), 500) << "the corner rose";
}

TEST(BrannickView, TheRenderTreeDrawsTheSamePicture)
{
    CTempDir folder;
    const BitmapPtr queued = DrawBoxes(folder, "queue.png", {});
    const BitmapPtr tree = DrawBoxes(folder, "tree.png", {"--render-tree"});
    ASSERT_TRUE(queued && tree);
    ASSERT_EQ(FreeImage_GetWidth(tree.get()), FreeImage_GetWidth(queued.get()));
    EXPECT_EQ(DifferingPixels(tree.get(), queued.get(), 0), 0);
}

// The instancing program lights as the fixed-function pipeline does, up to a rounding step.
TEST(BrannickView, InstancedBoxesDrawTheSamePictureInInstancedDraws)
{
    CTempDir folder;
    std::string output;
    const BitmapPtr plain = DrawBoxes(folder, "plain.png", {});
    const BitmapPtr instanced = DrawBoxes(folder, "instanced.png", {"--batch", "instance"}, &output);
    ASSERT_TRUE(plain && instanced);
    EXPECT_TRUE(std::regex_search(output, std::regex("Instanced: [0-9]+ instances in [0-9]+ instanced draw calls")))
        << output;
    EXPECT_LE(DifferingPixels(instanced.get(), plain.get(), 2), 0);
}

// The boxes as static batches of one state set, their colours in their vertices: the picture
// of the plain scene in a draw call or two.
TEST(BrannickView, StaticBatchesDrawThePlainPictureInAFewDrawCalls)
{
    CTempDir folder;
    const auto draw = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> arguments{"--boxes", "400",      "--frames",
                                           "2",       "--output", (folder.Path() / name).string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::smatch match;
        EXPECT_TRUE(std::regex_search(result.output, match, std::regex("Per frame: ([0-9]+) draw calls")))
            << result.output;
        return std::pair(LoadPicture(folder.Path() / name), match.size() > 1 ? std::stoi(match[1]) : -1);
    };
    const auto [plain, plainDraws] = draw("plain.png", {});
    const auto [batched, batchedDraws] = draw("static.png", {"--batch", "static"});
    ASSERT_TRUE(plain && batched);
    EXPECT_GT(plainDraws, 100);
    // 400 boxes of 12 triangles: one package.
    EXPECT_EQ(batchedDraws, 1);
    // The window is multisampled: an edge pixel may blend a little differently.
    int differing = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(plain.get()); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(plain.get()); ++x) {
            const RGBQUAD p = ColourAt(plain.get(), x, y), q = ColourAt(batched.get(), x, y);
            differing += std::abs(p.rgbRed - q.rgbRed) > 8 || std::abs(p.rgbGreen - q.rgbGreen) > 8 ||
                std::abs(p.rgbBlue - q.rgbBlue) > 8;
        }
    EXPECT_LE(differing, 256 * 256 / 200);
}

// Close up, ten million units out: with large-coordinate fixing the grid looks as it does at
// the origin; without it, whole units are lost in the matrices and the boxes come out bent.
TEST(BrannickView, AFarGridDrawnWithLargeCoordinateFixingLooksAsAtTheOrigin)
{
    CTempDir folder;
    const auto draw = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> arguments{"--boxes", "100", "--output", (folder.Path() / name).string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return LoadPicture(folder.Path() / name);
    };
    const BitmapPtr near = draw("near.png", {"--eye", "2,-45,60", "--target", "1,3,10"});
    const std::vector<std::string> far{"--origin", "10000000,10000000,0", "--eye", "10000002,9999955,60",
                                       "--target", "10000001,10000003,10"};
    std::vector<std::string> fixed = far;
    fixed.push_back("--large-coords");
    const BitmapPtr plain = draw("plain.png", far);
    const BitmapPtr rebased = draw("fixed.png", fixed);
    ASSERT_TRUE(near && plain && rebased);
    const auto differing = [&](FIBITMAP* picture) {
        int count = 0;
        for (unsigned y = 0; y < FreeImage_GetHeight(picture); ++y)
            for (unsigned x = 0; x < FreeImage_GetWidth(picture); ++x) {
                const RGBQUAD p = ColourAt(picture, x, y), q = ColourAt(near.get(), x, y);
                count += std::max({std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                                   std::abs(p.rgbBlue - q.rgbBlue)}) > 8;
            }
        return count;
    };
    EXPECT_LE(differing(rebased.get()), 256 * 256 / 100);
    EXPECT_GT(differing(plain.get()), 256 * 256 / 20);
}

// The far grid's boxes hold their vertices in world coordinates, whole units that a float keeps
// up to 2^24: framed by default just inside that distance, the fixed grid is the origin's
// picture; without fixing, the float view matrix rounds the boxes' places.
TEST(BrannickView, AFarGridJustInsideTheFloatLimitIsFixedToTheOriginsPicture)
{
    CTempDir folder;
    const BitmapPtr origin = DrawBoxes(folder, "origin.png", {"--boxes", "400"});
    const BitmapPtr fixed =
        DrawBoxes(folder, "fixed.png", {"--boxes", "400", "--origin", "16000000,16000000,0", "--large-coords"});
    const BitmapPtr plain = DrawBoxes(folder, "plain.png", {"--boxes", "400", "--origin", "16000000,16000000,0"});
    ASSERT_TRUE(origin && fixed && plain);
    EXPECT_LE(DifferingPixels(fixed.get(), origin.get(), 8), 256 * 256 / 1000);
    EXPECT_GT(DifferingPixels(plain.get(), origin.get(), 8), 256 * 256 / 100);
}

// With occlusion culling the boxes the nearer ones hide are left out from the second frame on,
// the same number in every run, and the picture stays the one drawn without it.
TEST(BrannickView, OcclusionDrawsTheSameFewerCallsInEveryRunAndThePlainPicture)
{
    CTempDir folder;
    std::string plainOutput;
    const BitmapPtr plain = DrawBoxes(folder, "plain.png", {"--boxes", "1600", "--frames", "3"}, &plainOutput);
    std::vector<std::string> draws;
    for (int run = 0; run < 2; ++run) {
        std::string output;
        const BitmapPtr occluded =
            DrawBoxes(folder, "occluded.png", {"--boxes", "1600", "--frames", "3", "--occlusion"}, &output);
        ASSERT_TRUE(plain && occluded);
        EXPECT_EQ(DifferingPixels(occluded.get(), plain.get(), 0), 0);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(output, match, std::regex("Per frame: ([0-9]+) draw calls"))) << output;
        draws.push_back(match[1]);
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(plainOutput, match, std::regex("Per frame: ([0-9]+) draw calls")));
    EXPECT_LT(std::stoi(draws[0]), std::stoi(match[1]));
    EXPECT_EQ(draws[1], draws[0]);
}

// Priorities change the order of the draws, not the picture; the counts are printed.
TEST(BrannickView, SpacePrioritiesPrintTheirCountsAndKeepThePicture)
{
    CTempDir folder;
    const auto draw = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> arguments{"--boxes", "400", "--output", (folder.Path() / name).string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return std::pair(LoadPicture(folder.Path() / name), result.output);
    };
    const auto [plain, plainOutput] = draw("plain.png", {});
    const auto [promoted, output] = draw("promoted.png", {"--space-priority"});
    ASSERT_TRUE(plain && promoted);
    EXPECT_EQ(plainOutput.find("Octree Priority"), std::string::npos);
    EXPECT_TRUE(std::regex_search(output, std::regex("Node Priority Node Num: [1-9][0-9]*"))) << output;
    EXPECT_NE(output.find("Package_Priority Package Number: 0"), std::string::npos) << output;
    EXPECT_NE(output.find("Batch packages: 0, 0 with the priority"), std::string::npos) << output;
    // As static batches, the boxes fill packages that hold promoted boxes and take their
    // priority: the log counts only packages promoted among the others.
    const auto [batched, batchedOutput] = draw("batched.png", {"--space-priority", "--batch", "static"});
    EXPECT_TRUE(std::regex_search(batchedOutput,
                                  std::regex("Batch packages: ([1-9][0-9]*), \\1 with the priority of "
                                             "a promoted box they hold")))
        << batchedOutput;
    int differing = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(plain.get()); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(plain.get()); ++x) {
            const RGBQUAD p = ColourAt(plain.get(), x, y), q = ColourAt(promoted.get(), x, y);
            differing += p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue;
        }
    EXPECT_EQ(differing, 0);
}

TEST(BrannickView, TheReportCountsTheSampleScene)
{
    CTempDir folder;
    const ChildResult result = RunChild(BinaryFolder() / "BrannickView",
                                        {"--report", "--boxes", "100", "--output", (folder.Path() / "r.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // 100 boxes, each a reference to the one shared cube of 12 triangles: the status counts the
    // vertex data primitive renderables hold (the references hold none) and says so, the
    // memory table and the line after it what every renderable draws.
    EXPECT_NE(result.output.find("Scene status (the vertex data primitive renderables hold; references hold none): "
                                 "100 visual nodes, 100 renderables, 0 vertices, 0 triangles, 0 lines, 0 points"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Scene Node Mem Dump"), std::string::npos) << result.output;
    EXPECT_TRUE(std::regex_search(result.output, std::regex(" +CVisualNode\\| +100\\|"))) << result.output;
    EXPECT_NE(result.output.find("Triangle Total Count: 1200"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Drawn by the scene's renderables, references included: 1200 triangles, 0 lines, "
                                 "0 points"),
              std::string::npos)
        << result.output;
}

// "--layers" shows a gradient below-lay where the scene leaves the background, a translucent
// panel and a red disc over the top corners, and an inset view of two lit squares at the
// bottom right.
TEST(BrannickView, LayersShowOverAndBeneathTheScene)
{
    CTempDir folder;
    const std::filesystem::path output = folder.Path() / "layers.png";
    const ChildResult result =
        RunChild(BinaryFolder() / "BrannickView", {"--layers", "--boxes", "400", "--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const BitmapPtr picture = LoadPicture(output);
    // FreeImage counts rows from the bottom.
    const RGBQUAD sky = ColourAt(picture.get(), 128, 254);
    EXPECT_FALSE(IsBackground(sky));
    EXPECT_GT(sky.rgbBlue, sky.rgbRed + 30) << "the gradient's top";
    const RGBQUAD panel = ColourAt(picture.get(), 50, 227);
    EXPECT_GT(panel.rgbRed, 150);
    EXPECT_LT(panel.rgbBlue, 120);
    const RGBQUAD disc = ColourAt(picture.get(), 234, 233);
    EXPECT_GT(disc.rgbRed, 180);
    EXPECT_LT(disc.rgbGreen, 100);
    const RGBQUAD green = ColourAt(picture.get(), 185, 45);
    EXPECT_GT(green.rgbGreen, green.rgbRed + 40);
    const RGBQUAD blue = ColourAt(picture.get(), 240, 45);
    EXPECT_GT(blue.rgbBlue, blue.rgbRed + 40);
}

// "--view-aids" adds the view aids over the boxes: among them a thick magenta polyline, a
// blue selection rectangle and a white square held 12 pixels from the lower-left corner.
TEST(BrannickView, ViewAidsShowOverTheBoxes)
{
    CTempDir folder;
    const std::filesystem::path output = folder.Path() / "aids.png";
    const ChildResult result =
        RunChild(BinaryFolder() / "BrannickView", {"--view-aids", "--boxes", "100", "--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const BitmapPtr picture = LoadPicture(output);
    const RGBQUAD square = ColourAt(picture.get(), 22, 22);
    EXPECT_EQ(square.rgbRed, 250);
    EXPECT_EQ(square.rgbGreen, 250);
    EXPECT_EQ(square.rgbBlue, 250);
    EXPECT_TRUE(IsBackground(ColourAt(picture.get(), 8, 8)));
    EXPECT_GT(
        Count(picture.get(), [](const RGBQUAD& p) { return p.rgbRed == 255 && p.rgbGreen == 0 && p.rgbBlue == 255; }),
        200);
    EXPECT_GT(
        Count(picture.get(), [](const RGBQUAD& p) { return p.rgbRed == 51 && p.rgbGreen == 153 && p.rgbBlue == 255; }),
        250);
}

// "--sky" shows a sky behind the boxes, seen from low over them: the sphere's blue sky above
// its ground, or the imposter's four corner colours.
TEST(BrannickView, SkiesShowBehindTheBoxes)
{
    CTempDir folder;
    const auto run = [&](const std::string& sky) {
        const std::filesystem::path output = folder.Path() / (sky + ".png");
        const ChildResult result =
            RunChild(BinaryFolder() / "BrannickView", {"--sky", sky, "--boxes", "400", "--output", output.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return LoadPicture(output);
    };
    const BitmapPtr sphere = run("sphere");
    EXPECT_EQ(Count(sphere.get(), IsBackground), 0) << "no clear colour shows";
    // FreeImage counts rows from the bottom: the top rows are sky, blue strongest.
    const RGBQUAD sky = ColourAt(sphere.get(), 128, 250);
    EXPECT_GT(sky.rgbBlue, sky.rgbRed);
    EXPECT_GT(
        Count(sphere.get(), [](const RGBQUAD& p) { return p.rgbRed == 116 && p.rgbGreen == 125 && p.rgbBlue == 64; }),
        1000)
        << "the ground below the horizon";

    const BitmapPtr imposter = run("imposter");
    const RGBQUAD topLeft = ColourAt(imposter.get(), 0, 255);
    EXPECT_NEAR(topLeft.rgbRed, 70, 3);
    EXPECT_NEAR(topLeft.rgbGreen, 110, 3);
    EXPECT_NEAR(topLeft.rgbBlue, 190, 3);
    const RGBQUAD topRight = ColourAt(imposter.get(), 255, 255);
    EXPECT_NEAR(topRight.rgbRed, 120, 3);
    EXPECT_NEAR(topRight.rgbBlue, 170, 3);
}

// The sphere's clouds drift from frame to frame on a time source stepped per frame, so that
// runs of the same length draw the same picture.
TEST(BrannickView, TheSkySpheresCloudsDriftOverFramesAndRunsRepeat)
{
    CTempDir folder;
    const auto run = [&](const std::string& frames, const std::string& name) {
        const std::filesystem::path output = folder.Path() / (name + ".png");
        const ChildResult result =
            RunChild(BinaryFolder() / "BrannickView",
                     {"--sky", "sphere", "--boxes", "16", "--frames", frames, "--output", output.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return ReadFileBytes(output);
    };
    const std::vector<std::uint8_t> first = run("1", "first"), later = run("30", "later");
    EXPECT_NE(later, first);
    EXPECT_EQ(run("30", "again"), later);
}

// "--sky atmosphere|dome|box": the scattered sky over its grass, the dome's colours over its
// plain ground, the skybox's north face ahead of the camera.
TEST(BrannickView, TheOtherSkiesShowBehindTheBoxes)
{
    CTempDir folder;
    const auto run = [&](const std::string& sky) {
        const std::filesystem::path output = folder.Path() / (sky + ".png");
        const ChildResult result =
            RunChild(BinaryFolder() / "BrannickView", {"--sky", sky, "--boxes", "100", "--output", output.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return LoadPicture(output);
    };
    const BitmapPtr atmosphere = run("atmosphere");
    const RGBQUAD air = ColourAt(atmosphere.get(), 250, 250);
    EXPECT_GT(air.rgbBlue, air.rgbRed);
    EXPECT_GT(Count(atmosphere.get(),
                    [](const RGBQUAD& p) { return p.rgbGreen > p.rgbRed + 30 && p.rgbGreen > p.rgbBlue + 30; }),
              1000)
        << "the grass";

    const BitmapPtr dome = run("dome");
    EXPECT_GT(
        Count(dome.get(), [](const RGBQUAD& p) { return p.rgbRed == 153 && p.rgbGreen == 189 && p.rgbBlue == 144; }),
        1000)
        << "the ground";
    const RGBQUAD high = ColourAt(dome.get(), 128, 255);
    EXPECT_GT(high.rgbBlue, high.rgbRed + 60);

    const BitmapPtr box = run("box");
    const RGBQUAD north = ColourAt(box.get(), 20, 200);
    EXPECT_EQ(north.rgbRed, 60);
    EXPECT_EQ(north.rgbGreen, 110);
    EXPECT_EQ(north.rgbBlue, 200);
}

// "--lighting PRESET" lights the boxes with a preset by number or name, in place of the
// sample scene's own light.
TEST(BrannickView, LightingPresetsLightTheBoxes)
{
    CTempDir folder;
    const auto run = [&](const std::vector<std::string>& lighting, const std::string& name) {
        const std::filesystem::path output = folder.Path() / (name + ".png");
        std::vector<std::string> arguments = {"--boxes", "100", "--output", output.string()};
        arguments.insert(arguments.end(), lighting.begin(), lighting.end());
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return ReadFileBytes(output);
    };
    const std::vector<std::uint8_t> plain = run({}, "plain");
    const std::vector<std::uint8_t> byNumber = run({"--lighting", "0"}, "number");
    EXPECT_EQ(run({"--lighting", "Head Lamp"}, "name"), byNumber);
    EXPECT_NE(byNumber, plain);
    EXPECT_NE(run({"--lighting", "Morrow预设1"}, "morrow"), byNumber);
}

// "--particles": yellow sprites rise over the boxes from frame to frame; runs of the same
// length repeat.
TEST(BrannickView, ParticlesRiseOverTheBoxes)
{
    CTempDir folder;
    const auto run = [&](const std::string& frames, const std::string& name) {
        const std::filesystem::path output = folder.Path() / (name + ".png");
        const ChildResult result =
            RunChild(BinaryFolder() / "BrannickView",
                     {"--particles", "--boxes", "100", "--frames", frames, "--output", output.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return output;
    };
    const auto yellow = [](const RGBQUAD& p) { return p.rgbRed > 180 && p.rgbGreen > 140 && p.rgbBlue < 120; };
    const std::filesystem::path early = run("3", "early"), later = run("30", "later");
    EXPECT_GT(Count(LoadPicture(later).get(), yellow), 300);
    EXPECT_LT(Count(LoadPicture(early).get(), yellow), Count(LoadPicture(later).get(), yellow))
        << "more particles have been born";
    EXPECT_EQ(ReadFileBytes(run("30", "again")), ReadFileBytes(later));
}

// "--rain" and "--flag" move from frame to frame and repeat; "--river" lays blue water where
// the background showed.
TEST(BrannickView, RainFlagAndRiverShowOverTheBoxes)
{
    CTempDir folder;
    const auto run = [&](const std::vector<std::string>& extra, const std::string& name) {
        const std::filesystem::path output = folder.Path() / (name + ".png");
        std::vector<std::string> arguments = {"--boxes", "100", "--output", output.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return output;
    };
    const std::vector<std::uint8_t> plain = ReadFileBytes(run({}, "plain"));
    for (const std::string option : {"--rain", "--flag"}) {
        const std::vector<std::uint8_t> early = ReadFileBytes(run({option, "--frames", "2"}, option + "early"));
        const std::vector<std::uint8_t> later = ReadFileBytes(run({option, "--frames", "12"}, option + "later"));
        EXPECT_NE(early, plain) << option;
        EXPECT_NE(later, early) << option;
        EXPECT_EQ(ReadFileBytes(run({option, "--frames", "12"}, option + "again")), later) << option;
    }
    const BitmapPtr river = LoadPicture(run({"--river"}, "river"));
    const BitmapPtr without = LoadPicture(run({}, "without"));
    int water = 0;
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x) {
            const RGBQUAD p = ColourAt(river.get(), x, y);
            water += IsBackground(ColourAt(without.get(), x, y)) && p.rgbBlue > p.rgbRed + 40;
        }
    EXPECT_GT(water, 300);
    // The flag takes its chequered picture.
    EXPECT_GT(Count(LoadPicture(run({"--flag"}, "flag")).get(),
                    [](const RGBQUAD& p) { return p.rgbRed == 235 && p.rgbGreen == 120 && p.rgbBlue == 30; }),
              30);
}

// "--export" writes the boxes it showed, one 3DS file or a PLY file per box, names each file
// and fails, naming the file, for an extension no writer takes.
TEST(BrannickView, ExportWritesTheShownBoxesAndNamesTheFiles)
{
    CTempDir folder;
    const std::filesystem::path picture = folder.Path() / "boxes.png";
    const std::filesystem::path tds = folder.Path() / "boxes.3ds";
    ChildResult result = RunChild(BinaryFolder() / "BrannickView",
                                  {"--boxes", "20", "--export", tds.string(), "--output", picture.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("  wrote " + tds.string() + " ("), std::string::npos) << result.output;
    EXPECT_TRUE(std::regex_search(result.output,
                                  std::regex("Exported the scene to " + tds.string() + " in [0-9.]+ ms \\(1 file\\)")))
        << result.output;
    EXPECT_GT(std::filesystem::file_size(tds), 20u * 12 * 3 * 4) << "the points of 20 boxes at least";

    const std::filesystem::path plyFolder = folder.Path() / "ply";
    std::filesystem::create_directories(plyFolder);
    result = RunChild(BinaryFolder() / "BrannickView",
                      {"--boxes", "20", "--export", (plyFolder / "boxes.ply").string(), "--output", picture.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(plyFolder)) {
        ++files;
        EXPECT_EQ(entry.path().filename().string().rfind("boxes_Material", 0), 0u) << entry.path();
        EXPECT_NE(result.output.find("  wrote " + entry.path().string() + " ("), std::string::npos) << entry.path();
    }
    EXPECT_EQ(files, 20u);
    EXPECT_NE(result.output.find("(20 files)"), std::string::npos) << result.output;

    const std::filesystem::path obj = folder.Path() / "boxes.obj";
    result = RunChild(BinaryFolder() / "BrannickView",
                      {"--boxes", "20", "--export", obj.string(), "--output", picture.string()},
                      ChildStreams::OutputAndErrors);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("the scene cannot be exported to " + obj.string()), std::string::npos)
        << result.output;
    EXPECT_FALSE(std::filesystem::exists(obj));
}

// Each refusal says what the option expected: the range of a number, the names of a choice,
// the form of a point or a size, the formats of a picture; two points the camera cannot look
// between, whether both are given or the eye is the scene's middle, are refused too.
TEST(BrannickView, BadArgumentsAreRefusedSayingWhatWasExpected)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--output"}, "--output needs a file name ending in .png, .jpg, .jpeg or .bmp"},
        {{"--output", "picture"}, "--output needs a file name ending in .png, .jpg, .jpeg or .bmp"},
        {{"--frames", "0"}, "--frames needs a whole number from 1 to 100000, not \"0\""},
        {{"--frames", "x"}, "--frames needs a whole number from 1 to 100000, not \"x\""},
        {{"--boxes", "abc"}, "--boxes needs a whole number from 1 to 1000000, not \"abc\""},
        {{"--boxes", "-3"}, "--boxes needs a whole number from 1 to 1000000"},
        {{"--scene", "nonsense"}, "--scene needs one of boxes, streams, text, legend, grid, not \"nonsense\""},
        {{"--eye", "1,2"}, "--eye needs three finite numbers separated by commas (as in 10,-250,120), not \"1,2\""},
        {{"--target", "1,2,3,4"}, "--target needs three finite numbers separated by commas"},
        {{"--eye", "1,nan,3"}, "--eye needs three finite numbers"},
        {{"--origin", "1,2"}, "--origin needs three finite numbers"},
        {{"--size", "10x10"}, "--size needs a width and a height from 16 to 4096 pixels (as in 512x384)"},
        {{"--size", "640"}, "--size needs a width and a height"},
        {{"--colour"}, "unknown argument: --colour"},
        {{"--batch", "dynamic"}, "--batch needs one of static, instance, not \"dynamic\""},
        {{"--outline", "dots"}, "--outline needs one of only, over, wire"},
        {{"--sky", "clouds"}, "--sky needs one of sphere, imposter, atmosphere, dome, box, not \"clouds\""},
        {{"--lighting", "9"}, "--lighting needs a preset's number from 0 to 8 or one of its names (\"Head Lamp\""},
        {{"--lighting", "Moon Lamp"}, "--lighting needs a preset's number from 0 to 8"},
        {{"--eye", "5,5,5", "--target", "5,5,5"}, "--eye and --target name the same point"},
        // One box of 7 by 7 by 4, from -5 on each side of the ground: the middle of the scene.
        {{"--boxes", "1", "--eye", "-1.5,-1.5,2"}, "the camera would stand at the point it looks at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const ChildResult result =
            RunChild(BinaryFolder() / "BrannickView", c.arguments, ChildStreams::OutputAndErrors);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
}

// A picture that cannot be written says why: a folder in its place, a file where a folder
// should be, a place that is no regular file (a pipe, which would wait for a reader).
TEST(BrannickView, APictureThatCannotBeWrittenSaysWhy)
{
    CTempDir folder;
    std::filesystem::create_directory(folder.Path() / "taken.png");
    {
        std::ofstream file(folder.Path() / "plain");
    }
    ASSERT_EQ(::mkfifo((folder.Path() / "pipe.png").c_str(), 0600), 0);
    struct Case
    {
        std::filesystem::path output;
        const char* says;
    };
    const Case cases[] = {
        {folder.Path() / "taken.png", "it is a folder"},
        {folder.Path() / "plain" / "x.png", "cannot make the folder"},
        {folder.Path() / "pipe.png", "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.string());
        const ChildResult result =
            RunChild(BinaryFolder() / "BrannickView", {"--boxes", "4", "--output", c.output.string()},
                     ChildStreams::OutputAndErrors);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("cannot write " + c.output.string() + ": " + c.says), std::string::npos)
            << result.output;
    }
    // A folder on the way is made, and a JPEG name writes JPEG.
    const std::filesystem::path jpeg = folder.Path() / "new" / "deeper" / "boxes.jpg";
    const ChildResult written = RunChild(BinaryFolder() / "BrannickView", {"--boxes", "4", "--output", jpeg.string()});
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(FreeImage_GetFileType(jpeg.string().c_str(), 0), FIF_JPEG);
}

// Without --eye and --target the camera looks from above one corner and the scene fills the
// view, in a square picture and a wide or a tall one: the scene spans most of the width or
// height, and no edge of the picture cuts through it (it touches an edge at a corner at most).
TEST(BrannickView, TheDefaultViewFitsTheSceneIntoThePicture)
{
    CTempDir folder;
    struct Case
    {
        std::vector<std::string> arguments;
        unsigned int width, height;
    };
    const Case cases[] = {
        {{"--boxes", "10"}, 256, 256},
        {{"--boxes", "4096", "--size", "320x200"}, 320, 200},
        {{"--boxes", "400", "--size", "150x300"}, 150, 300},
        {{"--scene", "streams"}, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = c.arguments;
        const std::filesystem::path output = folder.Path() / "fitted.png";
        arguments.insert(arguments.end(), {"--output", output.string()});
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const BitmapPtr picture = LoadPicture(output);
        ASSERT_EQ(FreeImage_GetWidth(picture.get()), c.width);
        ASSERT_EQ(FreeImage_GetHeight(picture.get()), c.height);
        unsigned int left = c.width, right = 0, bottom = c.height, top = 0;
        std::vector<unsigned int> onColumn(c.width), onRow(c.height);
        for (unsigned int y = 0; y < c.height; ++y)
            for (unsigned int x = 0; x < c.width; ++x)
                if (!IsBackground(ColourAt(picture.get(), x, y))) {
                    left = std::min(left, x), right = std::max(right, x);
                    bottom = std::min(bottom, y), top = std::max(top, y);
                    ++onColumn[x], ++onRow[y];
                }
        const double spanX = double(right - left + 1) / c.width, spanY = double(top - bottom + 1) / c.height;
        // The box of the scene meets an edge of the view; the scene itself, lower than its box
        // at the sides, spans most of it.
        EXPECT_GT(std::max(spanX, spanY), 0.66) << "the scene fills the view";
        for (unsigned int edge : {onColumn.front(), onColumn.back()})
            EXPECT_LT(edge, c.height / 10) << "no side cuts through the scene";
        for (unsigned int edge : {onRow.front(), onRow.back()})
            EXPECT_LT(edge, c.width / 10) << "no side cuts through the scene";
    }
}

// "--outline only" draws the boxes' edges in black over the outline's pale background and
// nothing of the scene; "--grading" grades the sky with its default values, "--fxaa" leaves it.
TEST(BrannickView, ScreenEffectsChangeThePicture)
{
    CTempDir folder;
    const auto run = [&](const std::vector<std::string>& effect) {
        const std::filesystem::path output = folder.Path() / (effect[0].substr(2) + ".png");
        std::vector<std::string> arguments = {"--boxes", "400", "--output", output.string()};
        arguments.insert(arguments.end(), effect.begin(), effect.end());
        const ChildResult result = RunChild(BinaryFolder() / "BrannickView", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return LoadPicture(output);
    };
    const BitmapPtr outline = run({"--outline", "only"});
    EXPECT_EQ(Count(outline.get(), IsBackground), 0);
    EXPECT_GT(Count(outline.get(), [](const RGBQUAD& p) { return p.rgbRed + p.rgbGreen + p.rgbBlue == 0; }), 2000);
    EXPECT_GT(
        Count(outline.get(), [](const RGBQUAD& p) { return p.rgbRed == 192 && p.rgbGreen == 224 && p.rgbBlue == 219; }),
        20000);

    const RGBQUAD graded = ColourAt(run({"--grading"}).get(), 0, 255);
    EXPECT_NEAR(graded.rgbRed, 45, 1);
    EXPECT_NEAR(graded.rgbGreen, 52, 1);
    EXPECT_NEAR(graded.rgbBlue, 74, 1);
    EXPECT_TRUE(IsBackground(ColourAt(run({"--fxaa"}).get(), 0, 255)));
}

} // namespace
} // namespace kbe::test

#pragma once

#include <Quillon/CVec3.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kbe::view {

/// What the command line asks of BrannickView.
struct CViewOptions
{
    /// The least and the largest width and height of the picture, in pixels.
    static constexpr unsigned int c_leastSide = 16;
    static constexpr unsigned int c_largestSide = 4096;

    /// Where the rendered picture goes, in the format its extension names (PNG, JPEG, BMP).
    std::filesystem::path output;
    /// The picture's size in pixels ("--size WxH").
    unsigned int width = 256;
    unsigned int height = 256;
    /// How many frames to draw.
    int frames = 1;
    /// Whether "--frames" asked for the frames' times, draw calls and vertices.
    bool reportFrames = false;
    /// Whether "--report" asked for the scene's statistics and memory table.
    bool report = false;
    /// Whether "--fit" asked to zoom the camera to the scene's box before drawing.
    bool fit = false;
    /// How many boxes the sample scene holds.
    std::size_t boxes = 4096;
    /// Which scene is drawn: the boxes, or the stream renderables ("--scene streams"), or the
    /// boxes with text labels over them ("--scene text").
    enum EnScene
    {
        SCENE_BOXES,
        SCENE_STREAMS,
        /// The boxes with text labels over them.
        SCENE_TEXT,
        /// The boxes coloured by height with their colour legend and the view axes.
        SCENE_LEGEND,
        /// The boxes under a plan's axis grid with its labels and dimensions.
        SCENE_GRID
    };
    EnScene scene = SCENE_BOXES;
    /// How the boxes are batched ("--batch KIND"): not at all, as static batches, or as
    /// instances of one box.
    enum EnBatch
    {
        BATCH_NONE,
        BATCH_STATIC,
        BATCH_INSTANCE
    };
    EnBatch batch = BATCH_NONE;
    /// Where the camera stands and what it looks at; without them, a view from above one
    /// corner of the scene that the scene fills. Never the same point.
    std::optional<CVec3<double>> eye;
    std::optional<CVec3<double>> target;
    /// Where the grid's middle lies (the world origin by default).
    CVec3<double> origin;
    /// Whether the boxes are drawn with large-coordinate fixing.
    bool largeCoords = false;
    /// Whether the scene pass draws through a render tree instead of the render queue.
    bool renderTree = false;
    /// Whether octree cells and boxes hidden behind nearer ones are culled by occlusion queries.
    bool occlusion = false;
    /// Whether the nearest depth in the middle of the view is printed after the last frame.
    bool nearest = false;
    /// Whether "--view-aids" adds the ground grid, rubber bands, lines and markers.
    bool viewAids = false;
    /// Culling on eight threads; preparing frames on a worker.
    bool multiThreadCulling = false;
    bool multiThreadRender = false;
    /// Whether "--layers" adds overlays, an inset view and a below-lay around the scene.
    bool layers = false;
    /// Whether the engine merges the boxes into combine packages ("--combine").
    bool combine = false;
    /// The outline mode "--outline" asks for (0 outline only, 1 over the scene, 2 wire frame).
    std::optional<int> outline;
    /// Whether "--fxaa" and "--grading" add anti-aliasing and colour grading.
    bool fxaa = false;
    bool colorGrading = false;
    /// Whether "--space-priority" hands out spatial render priorities before the first frame.
    bool spacePriority = false;
    /// The viewport's background "--sky KIND" asks for; the clear colour without one.
    enum EnSky
    {
        SKY_NONE,
        /// The textured sky sphere with drifting clouds.
        SKY_SPHERE,
        /// A gradient between four corner colours.
        SKY_IMPOSTER,
        /// Atmospheric scattering with noise clouds.
        SKY_ATMOSPHERE,
        /// A dome coloured by latitude.
        SKY_DOME,
        /// The six pictures of the sample skybox.
        SKY_BOX
    };
    EnSky sky = SKY_NONE;
    /// The preset lighting scheme "--lighting PRESET" asks for (its number, 0 to 8).
    std::optional<int> lighting;
    /// Whether "--animate" flies the camera around the scene and moves a turning box.
    bool animate = false;
    /// Whether "--particles" adds an emitter of sprites rising over the scene.
    bool particles = false;
    /// Whether "--rain", "--flag" and "--river" add rain over the scene, a waving flag over
    /// its left edge and water under it.
    bool rain = false;
    bool flag = false;
    bool river = false;
    /// The model file "--model FILE" draws instead of a scene of its own.
    std::optional<std::filesystem::path> model;
    /// The model file "--export FILE" writes the shown scene to after the frames (.3ds or .ply).
    std::optional<std::filesystem::path> exportFile;
};

/// The options of the arguments; the picture goes beside the build's program folder
/// ("BrannickView.png" in the build folder) unless "--output PATH" names a file. Nothing, with
/// the reason in `error` (what the option expected and what it was given), for arguments it
/// does not know or values it cannot read; an empty error for "--help".
std::optional<CViewOptions> ParseOptions(int argc, char** argv, std::string& error);

/// The usage text, made from the table of options.
std::string Usage();

} // namespace kbe::view

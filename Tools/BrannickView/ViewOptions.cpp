#include "ViewOptions.h"

#include <System/SystemPaths.h>

#include <charconv>
#include <limits>

namespace kbe::view {

namespace {

/// A whole number within [minimum, maximum], the whole text read.
template <class Number>
bool ReadNumber(const std::string& text, Number minimum, Number maximum, Number& value)
{
    Number read{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (status != std::errc() || end != text.data() + text.size() || read < minimum || read > maximum)
        return false;
    value = read;
    return true;
}

/// Three finite numbers separated by commas, as in "10,-250,120".
bool ReadPoint(const std::string& text, CVec3<double>& point)
{
    double values[3];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        const auto [next, status] = std::from_chars(at, end, values[i]);
        if (status != std::errc() ||
            !(values[i] > -std::numeric_limits<double>::max() && values[i] < std::numeric_limits<double>::max()))
            return false;
        at = next;
        if (i < 2) {
            if (at == end || *at != ',')
                return false;
            ++at;
        }
    }
    if (at != end)
        return false;
    point = CVec3<double>(values[0], values[1], values[2]);
    return true;
}

} // namespace

std::optional<CViewOptions> ParseOptions(int argc, char** argv, std::string& error)
{
    CViewOptions options;
    // The program lies in the build folder's "bin".
    options.output = System::GetExecutablePath().parent_path().parent_path() / "BrannickView.png";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            error.clear();
            return std::nullopt;
        }
        if (argument == "--report") {
            options.report = true;
            continue;
        }
        if (argument == "--fit") {
            options.fit = true;
            continue;
        }
        if (argument == "--mt-cull") {
            options.multiThreadCulling = true;
            continue;
        }
        if (argument == "--mt-render") {
            options.multiThreadRender = true;
            continue;
        }
        if (argument == "--large-coords") {
            options.largeCoords = true;
            continue;
        }
        if (argument == "--render-tree") {
            options.renderTree = true;
            continue;
        }
        if (argument == "--occlusion") {
            options.occlusion = true;
            continue;
        }
        if (argument == "--view-aids") {
            options.viewAids = true;
            continue;
        }
        if (argument == "--combine") {
            options.combine = true;
            continue;
        }
        if (argument == "--space-priority") {
            options.spacePriority = true;
            continue;
        }
        if (argument == "--animate") {
            options.animate = true;
            continue;
        }
        if (argument == "--nearest") {
            options.nearest = true;
            continue;
        }
        if (argument == "--layers") {
            options.layers = true;
            continue;
        }
        if (argument == "--fxaa" || argument == "--grading") {
            (argument == "--fxaa" ? options.fxaa : options.colorGrading) = true;
            continue;
        }
        const bool takesValue = argument == "--output" || argument == "--frames" || argument == "--boxes" ||
            argument == "--eye" || argument == "--target" || argument == "--scene" || argument == "--origin" ||
            argument == "--batch" || argument == "--outline" || argument == "--model";
        if (!takesValue) {
            error = "unknown argument: " + argument;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = argument + " needs a value";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        bool read = true;
        if (argument == "--output") {
            options.output = value;
        } else if (argument == "--model") {
            options.model = value;
        } else if (argument == "--frames") {
            read = ReadNumber(value, 1, 100000, options.frames);
            options.reportFrames = true;
        } else if (argument == "--boxes") {
            read = ReadNumber<std::size_t>(value, 1, 1000000, options.boxes);
        } else if (argument == "--scene") {
            read = value == "boxes" || value == "streams" || value == "text" || value == "legend" || value == "grid";
            options.scene = value == "streams" ? CViewOptions::SCENE_STREAMS
                : value == "text"              ? CViewOptions::SCENE_TEXT
                : value == "legend"            ? CViewOptions::SCENE_LEGEND
                : value == "grid"              ? CViewOptions::SCENE_GRID
                                               : CViewOptions::SCENE_BOXES;
        } else if (argument == "--origin") {
            read = ReadPoint(value, options.origin);
        } else if (argument == "--batch") {
            read = value == "static" || value == "instance";
            options.batch = value == "instance" ? CViewOptions::BATCH_INSTANCE : CViewOptions::BATCH_STATIC;
        } else if (argument == "--outline") {
            read = value == "only" || value == "over" || value == "wire";
            options.outline = value == "only" ? 0 : value == "over" ? 1 : 2;
        } else {
            CVec3<double> point;
            read = ReadPoint(value, point);
            (argument == "--eye" ? options.eye : options.target) = point;
        }
        if (!read) {
            error = "cannot read " + argument + " " + value;
            return std::nullopt;
        }
    }
    return options;
}

const char* Usage()
{
    return "usage: BrannickView [--output PATH] [--frames N] [--report] [--boxes N] [--scene NAME] [--eye X,Y,Z] "
           "[--target X,Y,Z]\n"
           "                    [--origin X,Y,Z] [--large-coords] [--fit] [--render-tree] [--occlusion] [--nearest]\n"
           "                    [--mt-cull] [--mt-render] [--layers] [--view-aids] [--batch KIND] [--combine]\n"
           "                    [--outline MODE] [--fxaa] [--grading] [--space-priority] [--animate]\n"
           "                    [--model FILE]\n"
           "Renders a lit grid of coloured boxes off screen through the engine's pass chain and the OpenGL\n"
           "render system and writes the last frame as a PNG file (BrannickView.png in the build folder\n"
           "unless --output names another).\n"
           "  --frames N       draws N frames (1 to 100000) and reports their times, draw calls, vertices and\n"
           "                   render-state changes\n"
           "  --report         prints the scene's statistics and its memory table by node kind\n"
           "  --boxes N        the number of boxes (1 to 1000000, 4096 by default)\n"
           "  --scene NAME     boxes (the default), or streams: stream renderables of lines, stippled lines,\n"
           "                   triangles and points in several colours and widths, one shown again by reference;\n"
           "                   text: the boxes with labels over them (atlas quads, glyph geometry, and\n"
           "                   labels of a fixed pixel size that face the screen); legend: the boxes\n"
           "                   coloured by height with their colour legend and view axes; or grid: the\n"
           "                   boxes under a plan's axis grid with its labels and rows of dimensions\n"
           "  --eye X,Y,Z      where the camera stands (world units, +Z up)\n"
           "  --target X,Y,Z   the point the camera looks at\n"
           "  --origin X,Y,Z   builds the grid around this point instead of the world origin\n"
           "  --large-coords   draws with large-coordinate fixing: far from the origin, each box is re-based\n"
           "                   on first drawing so that it draws without float jitter\n"
           "  --fit            moves the camera back or forth along its line of sight until the scene fills\n"
           "                   the view, before the first frame\n"
           "  --render-tree    draws through a render tree, which sorts the renderables by program, render\n"
           "                   state and textures and changes each once per branch\n"
           "  --occlusion      culls the boxes hidden behind nearer ones with occlusion queries (the picture\n"
           "                   stays the same; --frames shows the draw calls saved)\n"
           "  --nearest        prints the nearest depth of the scene in the middle tenth of the view\n"
           "  --mt-cull        culls the octree on eight worker threads\n"
           "  --mt-render      prepares each frame on a worker while the frame thread draws (as the\n"
           "                   MultiThreadRender setting does), while the camera is outside the model\n"
           "  --layers         adds 2D layer elements: a translucent panel and a disc over the scene, an inset\n"
           "                   view with a lit scene of its own, and a gradient beneath the scene\n"
           "  --view-aids      adds view aids: a ground grid, a rubber box around the scene and a selection\n"
           "                   rectangle, an endless line and ray, a thick polyline, a square held at a\n"
           "                   screen position and a billboard facing the camera\n"
           "  --batch KIND     static: the boxes are batch nodes of one state set, packed into shared\n"
           "                   buffers (the same picture; --frames shows the draw calls saved); instance:\n"
           "                   every box is one instance of a single shared box, drawn 1024 to an\n"
           "                   instanced draw (--frames also shows the instances)\n"
           "  --combine        lets the engine merge the boxes, or the pieces of the stream renderables, into\n"
           "                   combine packages drawn in one call each (the picture stays the same;\n"
           "                   --frames shows the draw calls saved)\n"
           "  --outline MODE   outlines every node: only (the edges alone, found in the G-buffer), over (the\n"
           "                   edges over the scene) or wire (wire-frame copies of the nodes over them)\n"
           "  --fxaa           smooths jagged edges with fast approximate anti-aliasing\n"
           "  --grading        grades the picture's brightness, contrast and saturation (0.12, 1.2, 1.5)\n"
           "  --space-priority gives the large boxes of the upper octree levels, a tenth of each deeper\n"
           "                   octree cell's boxes and a tenth of the batch packages high render priorities,\n"
           "                   so that they draw first, and prints the counts (the picture stays the same)\n"
           "  --animate        flies the camera along a looping spline path around the scene, facing its\n"
           "                   middle, while a red box travels a square above it, turning about its own\n"
           "                   upright axis; time moves on by 1/30 s a frame, so runs repeat exactly\n"
           "  --model FILE     loads the model file (OBJ) instead of the boxes, fits the camera to it and\n"
           "                   prints its nodes, triangles, materials and load time\n";
}

} // namespace kbe::view

/*
 * Turns the command line into a CViewOptions and builds the usage text, both from the single table
 * c_options, so a row added there is parsed and listed without further code. A row carries either
 * a flag to set or a reader function for its value. The Read helpers share one convention: they
 * store the value only once the whole text has passed, and answer an empty string, or else a
 * phrase for what they expected. ParseOptions puts the option's name before that phrase and the
 * rejected text after it, so the helpers need not know which option they serve.
 */
#include "ViewOptions.h"

#include <Brannick/GDefaultLightingSchemeFactory.h>

#include <Orvell/GStdStringTrans.h>

#include <System/SystemPaths.h>

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

namespace kbe::view {

namespace {

/// What a value reader answers: empty when it read the value, otherwise what it expected.
using Expected = std::string;

/// A whole number within [minimum, maximum], the whole text read.
template <class Number>
Expected ReadNumber(const std::string& text, Number minimum, Number maximum, Number& value)
{
    // The number is parsed into a local, so a rejected text leaves the caller's value as it was.
    Number read{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), read);
    // Three failures share one answer: no number or one too big for the type (status), text left
    // over (for "12abc" the parse stops at the 'a'), and a number out of range. from_chars skips
    // no blanks and takes no plus sign, so " 5" and "+5" fail too, as does "-5" for an unsigned
    // type.
    if (status != std::errc() || end != text.data() + text.size() || read < minimum || read > maximum)
        return "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    value = read;
    return {};
}

/// Three finite numbers separated by commas, as in "10,-250,120".
Expected ReadPoint(const std::string& text, std::optional<CVec3<double>>& point)
{
    const Expected expected = "three finite numbers separated by commas (as in 10,-250,120)";
    double values[3];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // from_chars ignores the locale, so the decimal sign is a point on any system and cannot
        // be confused with the separating comma.
        const auto [next, status] = std::from_chars(at, end, values[i]);
        // from_chars also accepts "inf" and "nan", which are kept out here because a camera or
        // grid position has to be finite.
        if (status != std::errc() || !std::isfinite(values[i]))
            return expected;
        at = next;
        // A comma must follow the first two numbers but not the third. "10,-250" fails here at i =
        // 1, because the text ends where the second comma should be.
        if (i < 2) {
            if (at == end || *at != ',')
                return expected;
            ++at;
        }
    }
    // Anything after the third number is refused, so "1,2,3,4" and "1,2,3," fail instead of losing
    // their tail.
    if (at != end)
        return expected;
    point = CVec3<double>(values[0], values[1], values[2]);
    return {};
}

/// One of the names, stored as its value.
template <class Value>
Expected ReadChoice(const std::string& text, std::initializer_list<std::pair<const char*, Value>> choices, Value& value)
{
    Expected names = "one of ";
    for (const auto& [name, choice] : choices) {
        // The match is exact and case-sensitive. The names gathered so far are dropped on a match;
        // they matter only when the loop runs out.
        if (text == name) {
            value = choice;
            return {};
        }
        // "one of " is 7 characters long, so a longer text means that a name is already in it and
        // a comma is due: "one of static, instance".
        names += std::string(names.size() > 7 ? ", " : "") + name;
    }
    return names;
}

/// A width and a height, as in "512x384".
Expected ReadSize(const std::string& text, unsigned int& width, unsigned int& height)
{
    const Expected expected = "a width and a height from " + std::to_string(CViewOptions::c_leastSide) + " to " +
        std::to_string(CViewOptions::c_largestSide) + " pixels (as in 512x384)";
    // Splitting at the first 'x' is enough: for "512x384x2" the second part is "384x2", which
    // ReadNumber refuses for its leftover text. A capital 'X' does not separate.
    const std::size_t cross = text.find('x');
    unsigned int w = 0, h = 0;
    // The npos test must come first, since the || chain then skips the substr calls that rely on a
    // found position. Both sides go into locals, so a good width with a bad height changes neither
    // option. The phrases from ReadNumber are used only as a yes or no; the caller gets the one
    // that describes the whole size.
    if (cross == std::string::npos ||
        !ReadNumber(text.substr(0, cross), CViewOptions::c_leastSide, CViewOptions::c_largestSide, w).empty() ||
        !ReadNumber(text.substr(cross + 1), CViewOptions::c_leastSide, CViewOptions::c_largestSide, h).empty())
        return expected;
    width = w;
    height = h;
    return {};
}

/// The image formats the picture can be written in, by the file name's extension.
Expected ReadPicturePath(const std::string& text, std::filesystem::path& path)
{
    const std::filesystem::path read = text;
    // Only the last extension counts, so "a.png.txt" is refused. A bare ".png" is refused as well,
    // because the filesystem library treats it as a file name without an extension.
    std::string extension = read.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg" && extension != ".bmp")
        return "a file name ending in .png, .jpg, .jpeg or .bmp, which names the picture's format";
    // The path is stored as typed; only the copy of the extension was lowered for the comparison.
    path = read;
    return {};
}

/// A preset lighting scheme by its number or its name.
Expected ReadLightingPreset(const std::string& text, std::optional<int>& preset)
{
    int number = 0;
    // A number is tried first. Text that is no number, or one out of range, falls through to the
    // comparison with the names, and ReadNumber's own phrase is dropped for the fuller one below.
    if (ReadNumber(text, int(SCHEME_HEAD_LAMP), int(SCHEME_MORROW_PRESET_03), number).empty()) {
        preset = number;
        return {};
    }
    Expected names = "a preset's number from " + std::to_string(int(SCHEME_HEAD_LAMP)) + " to " +
        std::to_string(int(SCHEME_MORROW_PRESET_03)) + " or one of its names (";
    // The names come from the schemes themselves: each preset is created just to ask for its name
    // and freed at the end of its turn. The same pass collects the names for the error phrase, so
    // a text that matches nothing has the full list ready.
    for (int type = SCHEME_HEAD_LAMP; type <= SCHEME_MORROW_PRESET_03; ++type) {
        const std::unique_ptr<CLightingScheme> scheme(
            CDefaultLightingSchemeFactory::GetInstance().Create(EnSchemeType(type)));
        const std::string name = GStdStringTrans::UnicodeToUtf8(scheme->GetName());
        // The name must match in full, case and spaces included, so on a shell a name with spaces
        // has to be quoted to arrive as one argument.
        if (name == text) {
            preset = type;
            return {};
        }
        names += (type == SCHEME_HEAD_LAMP ? "\"" : ", \"") + name + "\"";
    }
    return names + ")";
}

/// One option: its name, what it does, and either the name of its value and how it reads it
/// into the options, or, for a switch, the flag it sets.
struct COption
{
    const char* name;
    // Null for a switch. Otherwise the placeholder that Usage prints after the name, and that
    // ParseOptions names when the reader has no phrase of its own.
    const char* value;
    const char* help;
    // Null for a switch. A plain function pointer suffices because the table's lambdas capture
    // nothing; they reach the options through the parameter.
    Expected (*read)(CViewOptions& options, const std::string& value);
    // Null for an option with a value. ParseOptions tests this member first and calls read
    // whenever it is null, so a row must have one of the two set.
    bool CViewOptions::*flag;
};

// One row an option, in the order the usage lists them.
const COption c_options[] = {
    {"--output", "PATH",
     "writes the picture there instead: PNG, JPEG for a name ending in .jpg or .jpeg, or BMP; missing "
     "folders are made",
     [](CViewOptions& o, const std::string& v) { return ReadPicturePath(v, o.output); }, nullptr},
    {"--size", "WxH", "the picture's width and height in pixels (16 to 4096 each, 256x256 by default)",
     [](CViewOptions& o, const std::string& v) { return ReadSize(v, o.width, o.height); }, nullptr},
    {"--frames", "N",
     "draws N frames (1 to 100000) and reports their times, and the draw calls, vertices and render-state "
     "changes of the last one",
     [](CViewOptions& o, const std::string& v) {
         // Set before the number is checked, which does no harm: if the reading fails,
         // ParseOptions returns no options at all.
         o.reportFrames = true;
         return ReadNumber(v, 1, 100000, o.frames);
     },
     nullptr},
    {"--report", nullptr, "prints the scene's statistics, its memory table by node kind and what its renderables draw",
     nullptr, &CViewOptions::report},
    {"--boxes", "N", "the number of boxes (1 to 1000000, 4096 by default)",
     [](CViewOptions& o, const std::string& v) { return ReadNumber<std::size_t>(v, 1, 1000000, o.boxes); }, nullptr},
    {"--scene", "NAME",
     "boxes (the default), or streams: stream renderables of lines, stippled lines, triangles and points in "
     "several colours and widths, one shown again by reference; text: the boxes with labels over them "
     "(atlas quads, glyph geometry, and labels of a fixed pixel size that face the screen); legend: the "
     "boxes coloured by height with their colour legend and view axes; or grid: the boxes under a plan's "
     "axis grid with its labels and rows of dimensions",
     [](CViewOptions& o, const std::string& v) {
         return ReadChoice(v,
                           {{"boxes", CViewOptions::SCENE_BOXES},
                            {"streams", CViewOptions::SCENE_STREAMS},
                            {"text", CViewOptions::SCENE_TEXT},
                            {"legend", CViewOptions::SCENE_LEGEND},
                            {"grid", CViewOptions::SCENE_GRID}},
                           o.scene);
     },
     nullptr},
    {"--eye", "X,Y,Z",
     "where the camera stands (world units, +Z up); without --eye and --target the camera looks from above "
     "one corner and the scene fills the view",
     [](CViewOptions& o, const std::string& v) { return ReadPoint(v, o.eye); }, nullptr},
    {"--target", "X,Y,Z", "the point the camera looks at (the scene's middle by default)",
     [](CViewOptions& o, const std::string& v) { return ReadPoint(v, o.target); }, nullptr},
    {"--origin", "X,Y,Z",
     "builds the grid around this point instead of the world origin, each box of its own vertices in world "
     "coordinates",
     [](CViewOptions& o, const std::string& v) {
         // ReadPoint fills an optional, while the origin is a plain point with a default, so the
         // result passes through a local. On failure the local stays empty and value_or keeps the
         // present origin.
         std::optional<CVec3<double>> origin;
         const Expected expected = ReadPoint(v, origin);
         o.origin = origin.value_or(o.origin);
         return expected;
     },
     nullptr},
    {"--large-coords", nullptr,
     "draws with large-coordinate fixing: far from the origin, each box's vertices are re-based on its "
     "first drawing, so that it draws without float jitter up to 2^24 (16777216) units out",
     nullptr, &CViewOptions::largeCoords},
    {"--fit", nullptr,
     "moves the camera back or forth along its line of sight until the scene fills the view, also when "
     "--eye or --target place it",
     nullptr, &CViewOptions::fit},
    {"--render-tree", nullptr,
     "draws through a render tree, which sorts the renderables by program, render state and textures and "
     "changes each once per branch",
     nullptr, &CViewOptions::renderTree},
    {"--occlusion", nullptr,
     "culls the boxes hidden behind nearer ones with occlusion queries (the picture stays the same; --frames "
     "shows the draw calls saved from the second frame on)",
     nullptr, &CViewOptions::occlusion},
    {"--nearest", nullptr, "prints the nearest depth of the scene in the middle tenth of the view", nullptr,
     &CViewOptions::nearest},
    {"--mt-cull", nullptr, "culls the octree on eight worker threads", nullptr, &CViewOptions::multiThreadCulling},
    {"--mt-render", nullptr,
     "prepares each frame on a worker while the frame thread draws (as the MultiThreadRender setting does), "
     "while the camera is outside the model",
     nullptr, &CViewOptions::multiThreadRender},
    {"--layers", nullptr,
     "adds 2D layer elements: a translucent panel and a disc over the scene, an inset view with a lit scene "
     "of its own, and a gradient beneath the scene",
     nullptr, &CViewOptions::layers},
    {"--view-aids", nullptr,
     "adds view aids: a ground grid beneath the boxes and beyond them, a rubber box around the scene and a "
     "selection rectangle, an endless line and ray, a thick polyline, a square held at a screen position and "
     "a billboard facing the camera",
     nullptr, &CViewOptions::viewAids},
    {"--batch", "KIND",
     "static: the boxes are batch nodes of one state set, packed into shared buffers (the same picture; "
     "--frames shows the draw calls saved); instance: every box is one instance of a single shared box, "
     "drawn 1024 to an instanced draw (--frames also shows the instances)",
     [](CViewOptions& o, const std::string& v) {
         return ReadChoice(v, {{"static", CViewOptions::BATCH_STATIC}, {"instance", CViewOptions::BATCH_INSTANCE}},
                           o.batch);
     },
     nullptr},
    {"--combine", nullptr,
     "lets the engine merge the boxes, or the pieces of the stream renderables, into combine packages drawn "
     "in one call each (the picture stays the same; --frames shows the draw calls saved)",
     nullptr, &CViewOptions::combine},
    {"--outline", "MODE",
     "outlines every node: only (the edges alone, found in the G-buffer), over (the edges over the scene) or "
     "wire (wire-frame copies of the nodes over them)",
     [](CViewOptions& o, const std::string& v) {
         // ReadChoice stores into a plain int, so the mode is read into a local and copied only on
         // success. That keeps an empty outline, meaning no outlining, distinct from mode 0,
         // "only".
         int mode = 0;
         const Expected expected = ReadChoice(v, {{"only", 0}, {"over", 1}, {"wire", 2}}, mode);
         if (expected.empty())
             o.outline = mode;
         return expected;
     },
     nullptr},
    {"--fxaa", nullptr, "smooths jagged edges with fast approximate anti-aliasing", nullptr, &CViewOptions::fxaa},
    {"--grading", nullptr, "grades the picture's brightness, contrast and saturation (0.12, 1.2, 1.5)", nullptr,
     &CViewOptions::colorGrading},
    {"--space-priority", nullptr,
     "gives high render priorities to the boxes at least half as large as an octree cell of the upper three "
     "levels, to the largest tenth of the boxes of each deeper cell and to the largest tenth of the batch "
     "packages, so that they draw first, and prints how many of each (the picture stays the same)",
     nullptr, &CViewOptions::spacePriority},
    {"--sky", "KIND",
     "shows a sky behind the scene, seen from low over the boxes unless --eye or --target place the camera: "
     "sphere (a textured sky with a sun, clouds that drift from frame to frame, and a ground below the "
     "horizon), imposter (a gradient between four corner colours), atmosphere (sunlight scattered in the air, "
     "noise clouds and a grass ground), dome (colours by latitude over a plain ground) or box (six pictures, "
     "one lettered colour a side)",
     [](CViewOptions& o, const std::string& v) {
         return ReadChoice(v,
                           {{"sphere", CViewOptions::SKY_SPHERE},
                            {"imposter", CViewOptions::SKY_IMPOSTER},
                            {"atmosphere", CViewOptions::SKY_ATMOSPHERE},
                            {"dome", CViewOptions::SKY_DOME},
                            {"box", CViewOptions::SKY_BOX}},
                           o.sky);
     },
     nullptr},
    {"--lighting", "PRESET",
     "lights the scene with a preset lighting scheme that follows the camera, by its number or name: 0 "
     "\"Head Lamp\", 1 \"Cosmic Ambient Lamp\", 2 \"CAD Lighting\", 3 \"Bright Lighting\", 4 \"Quell "
     "Lighting\", 5 \"Shadow Lighting\", 6 to 8 the three Morrow presets",
     [](CViewOptions& o, const std::string& v) { return ReadLightingPreset(v, o.lighting); }, nullptr},
    {"--animate", nullptr,
     "flies the camera along a looping spline path around the scene, facing its middle, while a red box "
     "travels a square above it, turning about its own upright axis; time moves on by 1/30 s a frame, so "
     "runs repeat exactly",
     nullptr, &CViewOptions::animate},
    {"--particles", nullptr,
     "adds 4096 GPU particles rising over the scene as soft sprites that fade from yellow to red; time moves "
     "on by 1/30 s a frame (--frames 60 shows them two seconds in)",
     nullptr, &CViewOptions::particles},
    {"--rain", nullptr, "adds 16384 GPU rain drops falling slantwise over the scene as streaks, one step a frame",
     nullptr, &CViewOptions::rain},
    {"--flag", nullptr, "adds a chequered cloth flag waving in the wind over the scene's left edge, one step a frame",
     nullptr, &CViewOptions::flag},
    {"--river", nullptr,
     "lets the boxes stand in flowing water, its waves moving with the time since the engine loaded", nullptr,
     &CViewOptions::river},
    {"--model", "FILE",
     "loads the model file (OBJ, 3DS, FBX, DAE, STL or PLY) through the model loader instead of the boxes, "
     "fits the camera to it and prints its nodes, triangles, materials and load time; with --animate, FILE "
     "may list poses of one mesh (A.obj,B.obj,C.obj), played there and back as one vertex-morph animation, "
     "30 frames a pose",
     [](CViewOptions& o, const std::string& v) {
         // Any text is taken here, since the value may be a comma-separated list of files rather
         // than one path. Whether it can be loaded shows only when the model scene is built.
         o.model = v;
         return Expected();
     },
     nullptr},
    {"--export", "FILE",
     "writes the shown scene (the boxes or the --model) after the frames: to a .3ds FILE with its textures "
     "beside it, or for a .ply FILE to one ASCII PLY file per renderable beside it (NAME_MaterialN.ply); "
     "prints the files and the time",
     [](CViewOptions& o, const std::string& v) {
         // The extension is not checked at this point; the name is merely kept until the export
         // after the last frame.
         o.exportFile = v;
         return Expected();
     },
     nullptr},
};

/// The text broken into lines of at most `width` characters, every line after the first
/// indented by `indent` spaces.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width)
{
    // Reading by words collapses runs of blanks, and line breaks in the text count as blanks.
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        // The indent is counted for the first line too, because the caller has already filled that
        // column with the option's name. With an indent of 19 and a width of 100, a line holds up
        // to 81 characters of text. The test for an empty line lets a word longer than that stand
        // on a line of its own, unbroken, instead of producing a blank line before it.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            // The indent goes into the output and not into the line, so line.size() stays the
            // length of the text alone, as the test above assumes.
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is returned without a line break; callers add their own.
    return out + line;
}

} // namespace

// Goes through the arguments from left to right and stops at the first problem, so "--help" after
// an unknown argument still yields the error. An option given twice keeps its last value. On
// success the error text is left untouched, so callers must judge by the returned optional.
std::optional<CViewOptions> ParseOptions(int argc, char** argv, std::string& error)
{
    CViewOptions options;
    // The program lies in the build folder's "bin".
    options.output = System::GetExecutablePath().parent_path().parent_path() / "BrannickView.png";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            // An empty error is how the caller tells a request for help from a mistake: main
            // prints the usage and returns 0 for the one, and returns 2 for the other.
            error.clear();
            return std::nullopt;
        }
        const COption* option = nullptr;
        for (const COption& row : c_options)
            if (argument == row.name)
                option = &row;
        if (!option) {
            error = "unknown argument: " + argument + " (--help lists the options)";
            return std::nullopt;
        }
        if (option->flag) {
            // The arrow binds tighter than the member-pointer operator, so this sets the member of
            // options that the row points to. A switch takes no value; the next argument is read
            // as an option again.
            options.*option->flag = true;
            continue;
        }
        if (i + 1 >= argc) {
            // With no argument left, the reader is run only to obtain its phrase, and the scratch
            // options take whatever it stores. Readers that accept any text have no phrase, so the
            // placeholder stands in: "--model needs a value FILE".
            CViewOptions scratch;
            const Expected expected = option->read(scratch, "");
            error = argument + " needs " + (expected.empty() ? std::string("a value ") + option->value : expected);
            return std::nullopt;
        }
        // The next argument is taken as the value whatever it looks like. Negative coordinates
        // such as "-250,0,40" therefore work, and "--output --fit" treats "--fit" as the file
        // name.
        const std::string value = argv[++i];
        // "--frames 0" ends here with: --frames needs a whole number from 1 to 100000, not "0".
        if (const Expected expected = option->read(options, value); !expected.empty()) {
            error = argument + " needs " + expected + ", not \"" + value + "\"";
            return std::nullopt;
        }
    }
    // Checked after the loop, because the two options may come in either order. If only one is
    // given, the other point depends on the scene, so main repeats the comparison once the bounds
    // are known.
    if (options.eye && options.target && *options.eye == *options.target) {
        error = "--eye and --target name the same point: the camera needs a direction to look in";
        return std::nullopt;
    }
    return options;
}

// Builds three parts in turn: the synopsis with each option in brackets, a paragraph on the
// program, and one wrapped entry per option in table order.
std::string Usage()
{
    // The column of 19 is the length of "usage: BrannickView", so wrapped synopsis lines start
    // right under the first option; the help texts below use the same column.
    constexpr std::size_t c_width = 100, c_column = 19;
    std::string usage = "usage: BrannickView";
    // Index of the current line's first character, so that usage.size() - lineStart is the length
    // of that line and not of the whole text.
    std::size_t lineStart = 0;
    for (const COption& option : c_options) {
        const std::string item =
            std::string(" [") + option.name + (option.value ? std::string(" ") + option.value : "") + "]";
        // The item brings its own leading space, as in " [--size WxH]" with 13 characters, so the
        // sum is the exact length the line would reach. Items are moved whole and never split
        // between name and value.
        if (usage.size() - lineStart + item.size() > c_width) {
            usage += "\n";
            // Taken after the line break but before the indent, so the 19 blanks count towards the
            // new line's length.
            lineStart = usage.size();
            usage += std::string(c_column, ' ');
        }
        usage += item;
    }
    usage += "\nRenders a lit grid of coloured boxes off screen through the engine's pass chain and the OpenGL "
             "render system and writes the last frame as a picture (BrannickView.png in the build folder "
             "unless --output names another).";
    // The paragraph has no line break of its own, so the last one found is the one just before it.
    // The synopsis up to there is kept as laid out, and only the paragraph is wrapped, without an
    // indent.
    usage = usage.substr(0, usage.rfind('\n') + 1) + Wrap(usage.substr(usage.rfind('\n') + 1), 0, c_width) + "\n";
    for (const COption& option : c_options) {
        std::string head = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
        // "  --size WxH" has 12 characters and gets 7 blanks to reach column 19. The comparison
        // also guards the unsigned subtraction, which would wrap round to a huge count for a
        // longer head. "  --lighting PRESET" fills all 19, so it gets a single blank to stay apart
        // from its help.
        head += head.size() < c_column ? std::string(c_column - head.size(), ' ') : " ";
        usage += head + Wrap(option.help, c_column, c_width) + "\n";
    }
    return usage;
}

} // namespace kbe::view

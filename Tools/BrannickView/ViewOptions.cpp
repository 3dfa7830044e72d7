#include "ViewOptions.h"

#include <System/SystemPaths.h>

namespace kbe::view {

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
        if (argument == "--output" && i + 1 < argc) {
            options.output = argv[++i];
            continue;
        }
        error = argument == "--output" ? "--output needs a file name" : "unknown argument: " + argument;
        return std::nullopt;
    }
    return options;
}

const char* Usage()
{
    return "usage: BrannickView [--output PATH]\n"
           "Renders the demo scene off screen through the OpenGL render system and writes it as a PNG\n"
           "file (BrannickView.png in the build folder unless --output names another).\n";
}

} // namespace kbe::view

#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace kbe {

/// What model import and export keep for the library's life and share between all loads and
/// exports. Nothing guards it: loads, exports, plug-in searches and the construction of model
/// loaders run on one thread at a time.
class BRANNICK_API CImportExportState
{
public:
    /// The one state of the process.
    static CImportExportState& GetInstance();
    /// Back to the state of a freshly loaded library, for tests that must not see what an
    /// earlier test left.
    static void Reset();

    /// Model formats by lower-case extension without the dot; filled by the first model
    /// loader.
    std::unordered_map<std::wstring, std::int32_t> modelFormats;
    /// The progress event codes of the 3DS reader, the import-library reader and the 3DS
    /// writer; -1 until a model loader or an export sets them.
    std::int32_t load3dsProgressEvent = -1;
    std::int32_t importLibraryProgressEvent = -1;
    std::int32_t export3dsProgressEvent = -1;
    /// Numbers PLY files whose names are taken.
    std::uint32_t plyFileCounter = 0;
    /// The base names of the texture files 3DS exports have written.
    std::set<std::wstring> textureNames;
    /// The handle of the import-library reader's next node track; wraps after 65535.
    std::uint16_t nodeTrackHandle = 0;
};

} // namespace kbe

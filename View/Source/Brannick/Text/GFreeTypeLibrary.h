#pragma once

#include <Brannick/GFreeTypeFont.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <memory>
#include <mutex>

namespace kbe {

/// The process's one FreeType library object. Face creation and destruction hold its mutex,
/// so fonts may be made and deleted on several threads; everything else of a face belongs to
/// the thread using its font.
///
/// Made on first use and held by the process and by every face: it is done when the library
/// unloads and no face is left, so that a font a static owner deletes later in the unload (the
/// font engine singleton, made before its first font) still finds it there.
class FreeTypeLibrary
{
public:
    /// Face 0 of the bytes, which must outlive it; null when FreeType cannot read them.
    static GFreeTypeFont::CFace NewMemoryFace(const unsigned char* bytes, std::size_t size);
    /// Done with a face of NewMemoryFace: the work of its deleter.
    void DoneFace(FT_Face face);

    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    ~FreeTypeLibrary() = default;

private:
    struct CLibraryDeleter
    {
        void operator()(FT_Library library) const { FT_Done_FreeType(library); }
    };

    FreeTypeLibrary();

    std::mutex m_mutex;
    std::unique_ptr<FT_LibraryRec_, CLibraryDeleter> m_library;
};

} // namespace kbe

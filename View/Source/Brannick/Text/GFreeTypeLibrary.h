#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <mutex>

namespace kbe {

/// The process's one FreeType library object. Face creation and destruction hold its mutex,
/// so fonts may be made and deleted on several threads; everything else of a face belongs to
/// the thread using its font.
///
/// Made on first use. It is done when the library unloads and no face is left: a font that a
/// static owner deletes later in the unload (the font engine singleton, made before its first
/// font) still finds it there, and the last face then takes it down.
class FreeTypeLibrary
{
public:
    static FreeTypeLibrary& Instance();

    /// Opens face 0 of the bytes, which must outlive the face; false (face null) when FreeType
    /// cannot read them.
    bool NewMemoryFace(const unsigned char* bytes, std::size_t size, FT_Face& face);
    /// Done with a face of NewMemoryFace.
    void DoneFace(FT_Face face);

private:
    struct CUnloadGuard;

    FreeTypeLibrary();
    ~FreeTypeLibrary();
    /// At unload: done now when no face is left, else with the last face.
    void Unload();

    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    std::size_t m_faces = 0;
    bool m_unloading = false;
};

} // namespace kbe

#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <mutex>

namespace kbe {

/// The process's one FreeType library object. Face creation and destruction hold its mutex,
/// so fonts may be made and deleted on several threads; everything else of a face belongs to
/// the thread using its font. Built on first use and destroyed after every font is gone: the
/// font engine deletes its fonts before the library unloads.
class FreeTypeLibrary
{
public:
    static FreeTypeLibrary& Instance();

    /// Opens face 0 of the bytes, which must outlive the face; false (face null) when FreeType
    /// cannot read them.
    bool NewMemoryFace(const unsigned char* bytes, std::size_t size, FT_Face& face);
    void DoneFace(FT_Face face);

private:
    FreeTypeLibrary();
    ~FreeTypeLibrary();

    std::mutex m_mutex;
    FT_Library m_library = nullptr;
};

} // namespace kbe

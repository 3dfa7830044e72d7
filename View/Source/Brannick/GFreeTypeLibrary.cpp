/*
 * Owns the FreeType library and serialises the opening and closing of faces on one mutex. If
 * initialisation leaves no library, opening fails and the destructor has nothing to free.
 */
#include "GFreeTypeLibrary.h"

namespace kbe {

FreeTypeLibrary& FreeTypeLibrary::Instance()
{
    static FreeTypeLibrary library;
    return library;
}

FreeTypeLibrary::FreeTypeLibrary()
{
    FT_Init_FreeType(&m_library);
}

FreeTypeLibrary::~FreeTypeLibrary()
{
    if (m_library)
        FT_Done_FreeType(m_library);
}

bool FreeTypeLibrary::NewMemoryFace(const unsigned char* bytes, std::size_t size, FT_Face& face)
{
    // Cleared first, so the early return below also leaves the caller a null face.
    face = nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_library)
        return false;
    return FT_New_Memory_Face(m_library, bytes, FT_Long(size), 0, &face) == 0;
}

void FreeTypeLibrary::DoneFace(FT_Face face)
{
    std::lock_guard lock(m_mutex);
    FT_Done_Face(face);
}

} // namespace kbe

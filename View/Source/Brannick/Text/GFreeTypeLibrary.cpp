/*
 * Opens and closes FreeType faces under one mutex, with each face's deleter sharing ownership of
 * the library object so that it outlives its last face.
 */
#include "Text/GFreeTypeLibrary.h"

namespace kbe {

FreeTypeLibrary::FreeTypeLibrary()
{
    FT_Library library = nullptr;
    // If FreeType does not start, m_library stays null and NewMemoryFace returns null.
    if (FT_Init_FreeType(&library) == 0)
        m_library.reset(library);
}

GFreeTypeFont::CFace FreeTypeLibrary::NewMemoryFace(const unsigned char* bytes, std::size_t size)
{
    static const std::shared_ptr<FreeTypeLibrary> process(new FreeTypeLibrary());
    FT_Face face = nullptr;
    std::lock_guard lock(process->m_mutex);
    if (!process->m_library || FT_New_Memory_Face(process->m_library.get(), bytes, FT_Long(size), 0, &face) != 0)
        return nullptr;
    return GFreeTypeFont::CFace(face, GFreeTypeFont::CFaceDeleter{process});
}

void FreeTypeLibrary::DoneFace(FT_Face face)
{
    std::lock_guard lock(m_mutex);
    FT_Done_Face(face);
}

} // namespace kbe

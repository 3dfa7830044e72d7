#include "Text/GFreeTypeLibrary.h"

namespace kbe {

struct FreeTypeLibrary::CUnloadGuard
{
    explicit CUnloadGuard(FreeTypeLibrary& library) : library(library) { }
    ~CUnloadGuard() { library.Unload(); }
    FreeTypeLibrary& library;
};

FreeTypeLibrary& FreeTypeLibrary::Instance()
{
    static FreeTypeLibrary* const library = new FreeTypeLibrary();
    static const CUnloadGuard guard(*library);
    return *library;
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

void FreeTypeLibrary::Unload()
{
    {
        std::lock_guard lock(m_mutex);
        m_unloading = true;
        if (m_faces > 0)
            return;
    }
    delete this;
}

bool FreeTypeLibrary::NewMemoryFace(const unsigned char* bytes, std::size_t size, FT_Face& face)
{
    face = nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_library || FT_New_Memory_Face(m_library, bytes, FT_Long(size), 0, &face) != 0)
        return false;
    ++m_faces;
    return true;
}

void FreeTypeLibrary::DoneFace(FT_Face face)
{
    {
        std::lock_guard lock(m_mutex);
        FT_Done_Face(face);
        if (--m_faces > 0 || !m_unloading)
            return;
    }
    delete this;
}

} // namespace kbe

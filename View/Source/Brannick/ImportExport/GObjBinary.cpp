#include <Brannick/GObjReader.h>

#include <Brannick/GModelStream.h>

namespace kbe::obj {

bool CObjReader::ReadBinary(const std::wstring& path)
{
    const std::unique_ptr<CModelStream> stream = m_files.Open(path, CModelStream::MODE_BINARY);
    if (!stream || !ReadBinary(*stream))
        return false;
    SetFolder(path);
    return true;
}

// The binary variant comes with the scene building it feeds; until then no file is one.
bool CObjReader::ReadBinary(CModelStream&)
{
    return false;
}

} // namespace kbe::obj

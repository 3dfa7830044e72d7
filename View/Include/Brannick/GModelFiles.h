#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GModelStream.h>

#include <map>
#include <memory>
#include <string>

namespace kbe {

/// The rules by which readers of model files turn the names a model file holds (material
/// libraries, textures) into paths. Paths are wide; towards the file system they are UTF-8.
class BRANNICK_API CModelPath
{
public:
    /// The folder of a file path, ending with its separator ('/' or '\', the later of the
    /// two): empty when the path has none, or only one as its first character.
    static std::wstring GetFolder(const std::wstring& path);
    /// The path of a name read from a model file, relative to the model's folder. Both '/'
    /// and '\' separate folders in it, and the result uses '/'. A leading '/' makes it
    /// absolute; a Windows absolute name (a drive letter and ':', or a leading "\\") cannot
    /// name a file here, so its last part is looked for in the model's folder instead. A
    /// relative name may lead out of the model's folder, as real models' names do.
    static std::wstring Join(const std::wstring& folder, const std::wstring& name);
    /// A name's bytes as written in a model file: UTF-8 when they are that, else the GBK
    /// text (code page 936) of the systems such files come from, else UTF-8 with
    /// replacement characters.
    static std::wstring DecodeName(const std::string& bytes);
};

/// Where a reader of model files finds the files: the model, and the files it names. The
/// file system serves the host; memory serves tests and fuzzers.
///
/// Shared between threads only for reading.
class BRANNICK_API CModelFiles
{
public:
    virtual ~CModelFiles();

    /// The path under which the file is found: the path itself, else the one name of the
    /// same folder that differs from the file's name only in the case of ASCII letters (the
    /// first in byte order when several do), since 3DS files keep their texture names as
    /// upper-case 8.3 names ("TEST.PNG" for test.png); empty when there is neither. Only
    /// regular files count.
    virtual std::wstring Find(const std::wstring& path) const = 0;
    /// The file that Find finds, opened; null when there is none or it cannot be read.
    virtual std::unique_ptr<CModelStream> Open(const std::wstring& path, CModelStream::EnMode mode) const = 0;

    /// Find, and when nothing is found a level-1 log entry that names the path.
    std::wstring FindLogged(const std::wstring& path) const;

    /// The file system.
    static const CModelFiles& Disk();
};

/// Files held in memory, by path.
class BRANNICK_API CMemoryModelFiles : public CModelFiles
{
public:
    /// Adds the file, or replaces the one of that path.
    void Add(const std::wstring& path, std::string bytes);

    std::wstring Find(const std::wstring& path) const override;
    /// The stream reads the held bytes in place: it must not outlive this object or a later
    /// Add of the same path.
    std::unique_ptr<CModelStream> Open(const std::wstring& path, CModelStream::EnMode mode) const override;

private:
    std::map<std::wstring, std::string> m_files;
};

} // namespace kbe

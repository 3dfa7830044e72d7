#pragma once

#include <Orvell/OrvellExport.h>

#include <exception>
#include <string>

namespace kbe {

/// Thrown on wrong use of an engine object: a wide message and where it was raised.
class ORVELL_API CErrorException : public std::exception
{
public:
    CErrorException(std::wstring message, const char* file, int line);

    const std::wstring& GetErrorMessage() const noexcept { return m_message; }
    const std::string& GetFile() const noexcept { return m_file; }
    int GetLine() const noexcept { return m_line; }
    /// The message in UTF-8.
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    std::wstring m_message;
    std::string m_file;
    int m_line;
    std::string m_utf8;
};

} // namespace kbe

/// Throws a CErrorException carrying the current source position.
#define KBE_THROW(message) throw ::kbe::CErrorException((message), __FILE__, __LINE__)

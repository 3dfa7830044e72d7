/*
 * Stores the message both wide and in UTF-8, so what() only has to return a ready pointer.
 */
#include <Orvell/CErrorException.h>

#include <Orvell/GStdStringTrans.h>

namespace kbe {

// m_utf8 is built from the member m_message, which is declared earlier, because the parameter has
// already been moved from.
CErrorException::CErrorException(std::wstring message, const char* file, int line)
    : m_message(std::move(message)), m_file(file ? file : ""), m_line(line),
      m_utf8(GStdStringTrans::UnicodeToUtf8(m_message))
{ }

} // namespace kbe

#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace kbe::test {

/// A decimal comma and thousands grouping, as many locales have.
struct CCommaNumbers : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

/// The global C++ locale with CCommaNumbers while it lives: streams made meanwhile that are not
/// imbued otherwise write and read decimal commas.
class CCommaStreamLocale
{
public:
    CCommaStreamLocale() : m_previous(std::locale::global(std::locale(std::locale::classic(), new CCommaNumbers))) { }
    ~CCommaStreamLocale() { std::locale::global(m_previous); }
    CCommaStreamLocale(const CCommaStreamLocale&) = delete;
    CCommaStreamLocale& operator=(const CCommaStreamLocale&) = delete;

private:
    std::locale m_previous;
};

/// The C library's numeric locale switched to one with a decimal comma while it lives, as a host
/// that calls setlocale does: printf, strtod, to_string and their kin follow it. scripts/
/// install-deps.sh generates de_DE.UTF-8; Active() is false on a machine that has none.
class CCommaCLocale
{
public:
    CCommaCLocale()
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        m_previous = current ? current : "C";
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    }
    ~CCommaCLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }
    CCommaCLocale(const CCommaCLocale&) = delete;
    CCommaCLocale& operator=(const CCommaCLocale&) = delete;

    bool Active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

/// Why a test that needs CCommaCLocale skips where it is not Active().
inline constexpr const char* c_NoCommaCLocale =
    "no C locale with a decimal comma is installed here (scripts/install-deps.sh generates de_DE.UTF-8)";

} // namespace kbe::test

#include <System/MessageBox.h>

#include <System/Utf8.h>

#include <cstdio>

namespace kbe::System {

void ShowMessageBox(const std::wstring& text, const std::wstring& caption)
{
    const std::string line = WideToUtf8(caption) + ": " + WideToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace kbe::System

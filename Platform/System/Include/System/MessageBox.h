#pragma once

#include <System/SystemExport.h>

#include <string>

namespace kbe::System {

/// The error message box of this system. Nobody is there to press OK (the engine runs
/// headless), so it never waits: caption and text go to standard error as one line
/// "caption: text". Any thread.
SYSTEM_API void ShowMessageBox(const std::wstring& text, const std::wstring& caption);

} // namespace kbe::System

#pragma once

#include <string>

namespace kbe {

/// An error message box as the engine shows it: written to the engine log at LL_FAILED_OPERATION as
/// "caption: text" and shown through the system layer's box (standard error). Never waits
/// for anyone, so the frame thread may call it.
void ShowMessageBox(const std::wstring& text, const std::wstring& caption);

} // namespace kbe

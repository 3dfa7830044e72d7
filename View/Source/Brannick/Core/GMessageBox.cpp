/*
 * Logs the text behind its caption first, then hands both, still separate, to the system layer's
 * box.
 */
#include "Core/GMessageBox.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <System/MessageBox.h>

namespace kbe {

void ShowMessageBox(const std::wstring& text, const std::wstring& caption)
{
    CSingleton<CLogManager>::GetInstance().Log(caption + L": " + text, LL_FAILED_OPERATION);
    System::ShowMessageBox(text, caption);
}

} // namespace kbe

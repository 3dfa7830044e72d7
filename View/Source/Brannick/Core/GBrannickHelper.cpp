/*
 * Derives the resource and font folders during static initialisation from a single cached share
 * folder lookup; both stay empty when that lookup yields nothing.
 */
#include <Brannick/GBrannickHelper.h>

#include <Orvell/GCoreSystem.h>

namespace kbe {

namespace {
std::wstring BelowShare(const wchar_t* sub)
{
    static const std::wstring share = GCoreSystem::BacktrackFolderOnExePath(L"Share");
    return share.empty() ? std::wstring() : share + sub;
}
} // namespace

std::wstring CBrannickHelper::ms_strResourcesPath = BelowShare(L"BrannickResources/");
std::wstring CBrannickHelper::ms_strFontsPath = BelowShare(L"Fonts/");

} // namespace kbe

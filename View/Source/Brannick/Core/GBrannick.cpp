// The module's main file: what happens when the host loads the library.

#include <Brannick/GBrannick.h>

#include "Core/GModuleState.h"

#include <Orvell/CMultilanguageStrTool.h>
#include <System/PrivateProfile.h>
#include <System/SystemPaths.h>

#include <system_error>

bool s_bMultiThreadRender = false;
std::int32_t s_nMinFPS = 6;
std::wstring s_extraDiagnosticPath;

namespace kbe {

namespace {
bool g_pagerMode = false;
std::shared_ptr<Stoval::IChunkPool> g_chunkPool;

constexpr std::size_t c_pathBufferChars = 260;

void ReadConfiguration()
{
    namespace fs = std::filesystem;
    const fs::path exe = System::GetExecutablePath();
    if (exe.empty())
        return;
    const fs::path file = exe.parent_path() / "ViewerConfig.ini";
    std::error_code ec;
    if (!fs::exists(file, ec))
        return;
    const auto profile = System::CPrivateProfile::Load(file);
    if (!profile)
        return;

    s_bMultiThreadRender = profile->GetInt(L"Brannick", L"MultiThreadRender", -1) > 0;

    const std::int32_t fps = profile->GetInt(L"Brannick", L"MinFPS", -1);
    s_nMinFPS = (fps >= 6 || fps == 0) ? fps : 6;

    g_pagerMode = profile->GetInt(L"Brannick", L"PagerMode", -1) > 0 && s_bMultiThreadRender;

    s_extraDiagnosticPath = profile->GetString(L"Corvane", L"ExtraDiagnosticPath", L"", c_pathBufferChars);
}

// The module's string table: camera and font messages.
void RegisterStringTable()
{
    CMultilanguageStrTool::GetInstance().RegisterStrings({
        {102, L"Invaild_Camera_Mode", L"Invaild camera mode\uFF0Cnot Perspective or Orthographic.",
         L"\u65E0\u6548\u7684\u76F8\u673A\u6A21\u5F0F\uFF0C\u65E2\u4E0D\u662F\u900F\u89C6\u4E5F\u4E0D\u662F\u6B63\u4EA4"
         L"\u3002"},
        {103, L"Unknown_Camera_Sync", L"Unknown camera sync mode, please see EnCameraSyncMethod.",
         L"\u672A\u77E5\u7684\u76F8\u673A\u540C\u6B65\u6A21\u5F0F\uFF0C\u8BF7\u53C2\u89C1 EnCameraSyncMethod\u3002"},
        {106, L"Invaild_Font_File", L"Invalid font file : ", L"\u65E0\u6548\u7684\u5B57\u4F53\u6587\u4EF6\uFF1A"},
        {108, L"Error", L"Error", L"\u9519\u8BEF"},
    });
}

// The load notification: an initialiser of this file, so that it runs once when the library
// loads and after the settings above hold their defaults. It never fails the load.
struct CModuleEntry
{
    CModuleEntry()
    {
        try {
            ReadConfiguration();
            RegisterStringTable();
        } catch (...) {
            // A configuration that cannot be read leaves the defaults in place.
        }
    }
};
const CModuleEntry g_moduleEntry;
} // namespace

void InitlizePager()
{
    if (g_pagerMode && !g_chunkPool)
        g_chunkPool = Stoval::CreateChunkPool();
}

void UninitlizePager()
{
    if (g_pagerMode)
        g_chunkPool.reset();
}

bool IsPagerMode()
{
    return g_pagerMode;
}

std::shared_ptr<Stoval::IChunkPool> GetChunkPool()
{
    return g_chunkPool;
}

} // namespace kbe

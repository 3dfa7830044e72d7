/*
 * Keeps one shared state object; a reset assigns defaults into it, so references stay valid.
 */
#include <Brannick/GImportExportState.h>

namespace kbe {

CImportExportState& CImportExportState::GetInstance()
{
    static CImportExportState state;
    return state;
}

void CImportExportState::Reset()
{
    GetInstance() = CImportExportState();
}

} // namespace kbe

#include <Brannick/GModelExporter.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

CCustomMaterialCallback::~CCustomMaterialCallback() = default;

bool CModelExporter::Export(CSceneNode*, const std::wstring& fileName, const std::wstring&, double, IObserver*,
                            CCustomMaterialCallback*)
{
    CSingleton<CLogManager>::GetInstance().Log(L"No model writer can write \"" + fileName + L"\"", LL_INVALID_ARGUMENT);
    return false;
}

} // namespace kbe

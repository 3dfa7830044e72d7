#include <Brannick/GModelLoader.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

CModelLoader::CModelLoader() = default;

CModelLoader::~CModelLoader() = default;

CSceneNode* CModelLoader::LoadModel(EnModelFileFormat, const std::wstring& fileName, bool, bool, bool, double,
                                    IObserver*, CAnimationManager*, bool, bool)
{
    CSingleton<CLogManager>::GetInstance().Log(L"No model reader can read \"" + fileName + L"\"", LL_INVALID_ARGUMENT);
    return nullptr;
}

} // namespace kbe

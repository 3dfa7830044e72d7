#include <Brannick/GScene.h>

namespace kbe {

CScene::CScene() = default;

CScene::~CScene() = default;

} // namespace kbe

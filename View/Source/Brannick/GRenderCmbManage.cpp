/*
 * Defaults the constructor and destructor here, with the tree's header included.
 */
#include <Brannick/GRenderCmbManage.h>

#include <Brannick/GRenderCmbTree.h>

namespace kbe {

CRenderCmbManage::CRenderCmbManage() = default;

CRenderCmbManage::~CRenderCmbManage() = default;

} // namespace kbe

#include <Brannick/GRenderCmbLinker.h>

namespace kbe {

CRenderCmbLinker::CRenderCmbLinker(CRenderable* renderable, CRenderCmbPackage* package)
    : m_renderable(renderable), m_package(package)
{ }

void CStreamRenderCmbLinker::AddRenderCmbPackageDataInfo(CStreamRenderCmbPackage* package, StreamRenderDataInfo* info)
{
    if (!info)
        return;
    info->package = package;
    m_pieces.push_back(info);
}

CStreamRenderCmbLinker::~CStreamRenderCmbLinker()
{
    for (StreamRenderDataInfo* info : m_pieces)
        delete info;
}

} // namespace kbe

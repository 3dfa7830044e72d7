#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderCmbManage.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

namespace kbe {

class CRenderCmbCollection;
class CRenderCmbPackage;
class CRenderable;

/// What a render-combine manager packs through. Owned by the manager. Frame thread.
class BRANNICK_API CRenderCmbPackerBase
{
public:
    CRenderCmbPackerBase() = default;
    CRenderCmbPackerBase(const CRenderCmbPackerBase&) = delete;
    CRenderCmbPackerBase& operator=(const CRenderCmbPackerBase&) = delete;
    virtual ~CRenderCmbPackerBase() = default;

    /// Every collection packs: by priority when the current manager's primitive strategy asks
    /// for it, except the stream kinds, which pack plainly.
    virtual void Pack() = 0;
    virtual void RequestRenderCmbPack(EnRenderableType type, CRenderable* renderable) = 0;
    virtual void UnrequestRenderCmbPack(EnRenderableType type, CRenderable* renderable) = 0;
    /// Writes the memory report; answers its total in bytes.
    virtual std::uint64_t DumpMemoryInfo(std::wostream& out) = 0;
    /// Appends every package.
    virtual void GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) = 0;
    /// A renderable being destroyed leaves every collection.
    virtual void ForgetRenderable(CRenderable* renderable) = 0;
};

/// One collection per combine kind, created on first use and kept until the packer goes; the
/// collections release their packages then.
class BRANNICK_API CRenderCmbNormalPacker : public CRenderCmbPackerBase
{
public:
    CRenderCmbNormalPacker() = default;
    ~CRenderCmbNormalPacker() override;

    void Pack() override;
    void RequestRenderCmbPack(EnRenderableType type, CRenderable* renderable) override;
    void UnrequestRenderCmbPack(EnRenderableType type, CRenderable* renderable) override;
    std::uint64_t DumpMemoryInfo(std::wostream& out) override;
    void GetAllRenderCmbPackages(std::vector<CRenderCmbPackage*>& packages) override;
    void ForgetRenderable(CRenderable* renderable) override;

private:
    CRenderCmbCollection* GetOrCreateCollection(EnRenderableType type);

    std::map<std::int32_t, std::unique_ptr<CRenderCmbCollection>> m_collections;
};

} // namespace kbe

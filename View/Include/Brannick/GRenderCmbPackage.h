#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderable.h>

#include <cstdint>
#include <set>

namespace kbe {

/// A renderable that draws the merged geometry of many source renderables with one draw
/// call; each source stays in the scene graph and can leave the package again. The
/// render-combine subsystem builds the kinds of package.
class BRANNICK_API CRenderCmbPackage : public CRenderable
{
public:
    /// The frame clock of combining: the scene pass's single-thread preparation advances it
    /// once per frame, after batch packing. Frame thread.
    static std::uint32_t ms_frameNumber;
    static std::uint32_t GetFrameNum() { return ms_frameNumber; }
    static void UpdateFrameNum() { ++ms_frameNumber; }

    bool IsRenderCmbPackage() const override { return true; }
    /// Whether the package draws its members one by one instead of merged.
    bool IsUnPackRendering() const override { return m_unpackRendering; }
    void SetIsUnpackRendering(bool unpack) { m_unpackRendering = unpack; }
    /// A visual node queues a stream package in the opaque group whatever its state set.
    virtual bool IsStreamRenderCmbPackage() const { return false; }
    /// Whether the package draws its multi-index members from one expanded vertex data, which
    /// a member then draws through its linker instead of expanding its own indices.
    virtual bool IsSpreadCompressedMultIndexRend() const { return false; }
    /// Copies the renderables whose geometry the package holds into the set.
    void GetRenderCmbSet(std::set<CRenderable*>& members) const { members = m_members; }

protected:
    CRenderCmbPackage() = default;

    /// Not counted: each member's linker ties it to the package.
    std::set<CRenderable*> m_members;

private:
    bool m_unpackRendering = false;
};

/// The package of pieces of stream renderables.
class BRANNICK_API CStreamRenderCmbPackage : public CRenderCmbPackage
{
public:
    bool IsStreamRenderCmbPackage() const override { return true; }

protected:
    CStreamRenderCmbPackage() = default;
};

} // namespace kbe

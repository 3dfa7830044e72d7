#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GDefaultSchemeCloneHandler.h>

#include <Orvell/CRefPtr.h>

#include <array>
#include <cstdint>
#include <string>

namespace kbe {

class CCamera;
class CMultiTarget;
class CRenderPassChain;
class CRenderScenePass;
class CShaderProgram;
class CShaderUniform;
class CStateSet;
class CTexture;

/// The per-pixel scene data (the G-buffer) that the screen-space techniques of one pass
/// chain share: a multiple render target "kbe_Improved_GBuffer_mrt" of five float RGBA
/// attachments (view-space position, view-space normal, colour, view-space depth, clip
/// boundary), cleared to white, and a scene pass "kbe_Improved_GBuffer_pass" (RPG_SECOND,
/// drawn in the second sweep) that draws the chain's default scene into it under a material
/// scheme of its own, for which CGBufferHandler gives every effect a technique.
///
/// The attachments are reference counted: the pass runs only while a technique holds one,
/// and the program writes only the held attachments (after DynamiclyAssimbleShaders).
///
/// The scheme and the program carry the chain in their names (CPostProcessHelper::
/// ChainSuffix), since the program's defines follow this chain's counts: two chains never
/// share either. Made by the chain on its first request (CRenderPassChain::GetGBufferManager)
/// and deleted by it after the post-process manager, before its passes and targets. Frame
/// thread only.
class BRANNICK_API CBufferManager
{
public:
    /// An attachment: its colour-buffer index, its program output location and the index of
    /// its reference count.
    enum EnColorAttachmentType : std::uint32_t
    {
        CAT_POSITION = 0,
        CAT_NORMAL = 1,
        CAT_COLOR = 2,
        CAT_DEPTH = 3,
        CAT_CLIP_BOUNDARY = 4
    };
    static constexpr std::size_t c_attachmentCount = 5;
    /// The preprocessor symbols that switch the outputs on, by attachment.
    static const std::array<const wchar_t*, c_attachmentCount> c_attachmentSymbols;

    /// Gives an effect the technique it draws with into the G-buffer: the state set of its
    /// default technique, copied, with at most one texture state (one that has a texture)
    /// and the G-buffer program. Line lists, and renderables whose own state set draws
    /// polygons as lines, draw with a state set that writes neither colour nor depth. An
    /// effect without a default technique or state set gets the program on the default
    /// render state. Made and held by its manager; the effect manager holds it while it is
    /// registered.
    class BRANNICK_API CGBufferHandler : public CDefaultSchemeCloneHandler
    {
    public:
        /// Builds the program of that name (stages named after it) with the counts.
        CGBufferHandler(const std::wstring& programSuffix, const std::array<std::uint32_t, c_attachmentCount>& counts);
        ~CGBufferHandler() override;

        /// Stores the count and defines the attachment's symbol on the fragment stage; an
        /// attachment beyond the five is ignored.
        void SetAttachmentCount(std::uint32_t attachment, std::uint32_t count);
        std::uint32_t GetAttachmentCount(std::uint32_t attachment) const;
        /// Stores the counts and passes them to the program.
        void SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount);
        unsigned int GetClipPlaneCount() const { return m_clipPlaneCount; }
        unsigned int GetClipVolumeCount() const { return m_clipVolumeCount; }

        /// Null without a backend that runs programs.
        CShaderProgram* GetProgram() const { return m_program.get(); }
        CStateSet* GetBlockingStateSet() const { return m_blocking.get(); }
        CStateSet* GetLastClone() const { return m_lastClone.get(); }
        CShaderUniform* GetTwoSideUniform() const { return m_twoSide.get(); }
        /// Unloads and removes the program and its stages.
        void RemoveProgram();

    protected:
        /// The state sets a renderable can draw with.
        enum EnVariant : unsigned int
        {
            V_COPY = 0, ///< the copy of the material's set
            V_BLOCKING = 1, ///< the blocking state set
            V_COUNT = 2
        };

        unsigned int ChooseVariant(const CRenderable* renderable) const override;
        CRefPtr<CStateSet> MakeStateSet(unsigned int variant, CStateSet* defaultStateSet) override;

    private:
        std::wstring m_programSuffix;
        CRefPtr<CStateSet> m_blocking;
        CRefPtr<CStateSet> m_lastClone;
        CRefPtr<CShaderProgram> m_program;
        CRefPtr<CShaderUniform> m_twoSide;
        unsigned int m_clipPlaneCount = 6;
        unsigned int m_clipVolumeCount = 0;
        std::array<std::uint32_t, c_attachmentCount> m_counts{};
    };

    /// Takes the size of the chain's "kbe_main_window" (32 × 32 without it), then makes the
    /// target, the pass (off) and the handler. Throws the chain's duplicate-name
    /// CErrorException when the chain holds a target "kbe_Improved_GBuffer_mrt".
    explicit CBufferManager(CRenderPassChain* chain);
    CBufferManager(const CBufferManager&) = delete;
    CBufferManager& operator=(const CBufferManager&) = delete;
    /// Destroys the target, unregisters the handler and takes its techniques out of the
    /// effects; the pass stays for the chain to destroy.
    ~CBufferManager();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

    /// Holds the attachment once more and redefines its symbol; a value beyond the five
    /// holds nothing. Then the pass is on while any attachment is held.
    void AddGBuffer(EnColorAttachmentType attachment);
    /// Holds the attachment once less (never below 0), then as AddGBuffer.
    void RemoveGBuffer(EnColorAttachmentType attachment);
    /// How often the attachment is held; 0 beyond the five.
    std::uint32_t GetGBufferCount(EnColorAttachmentType attachment) const;
    /// Unloads the program, so that it is built again from the present symbols at its next
    /// use. Call it after a batch of AddGBuffer and RemoveGBuffer.
    void DynamiclyAssimbleShaders();

    /// The pass, or null when the chain has none (the host may destroy it).
    CRenderScenePass* GetGBufferPass() const;
    /// The attachment's texture; null when there is none.
    CRefPtr<CTexture> GetGBufferTexture(EnColorAttachmentType attachment) const;
    CMultiTarget* GetMultiTarget() const { return m_target.get(); }
    CGBufferHandler* GetHandler() const { return m_handler.get(); }
    /// The scheme the pass draws with.
    const std::wstring& GetSchemeName() const { return m_scheme; }
    unsigned int GetWidth() const { return m_width; }
    unsigned int GetHeight() const { return m_height; }

    /// The pass's camera, when there is a pass.
    void SetCamera(CCamera* camera);
    /// Stores the counts in the handler and passes them to the program.
    void SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount);
    /// Sets "IsOpenTwoSideLight" to 1 or 0; no G-buffer shader reads it.
    void SetIsOpenTwoSideLighting(bool on);

private:
    void RegisterMultiRenderTargetPasses();
    void ReleaseMultiRenderTargetPasses();
    /// The pass is on while any attachment is held.
    void AttachGBuffer();

    CRenderPassChain* m_chain;
    unsigned int m_width = 32;
    unsigned int m_height = 32;
    CRefPtr<CMultiTarget> m_target;
    CRefPtr<CGBufferHandler> m_handler;
    std::array<std::uint32_t, c_attachmentCount> m_counts{};
    std::wstring m_scheme;
};

} // namespace kbe

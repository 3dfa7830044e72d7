#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderUniform.h>

#include <Orvell/CRefPtr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CMultiTarget;
class CShaderProgram;
class CStateSet;
class CTechnique;
class CTexture;
class CTextureTarget;

/// A fragment program run as a computation: a quad pass whose every output pixel is one run
/// of the host's fragment shader over the input textures, written into output textures the
/// host reads back after the frame. The host sets it up once (Init: size, format, shader
/// file, one output texture or a multiple target), adds input data blocks (each uploaded as
/// a texture target of its own), extra input textures, output textures in multiple-target
/// mode, defines and uniforms; the inputs reach the shader's samplers in the order they were
/// added. Its targets, program and effect are named after the pass, so that several compute
/// passes live on one chain; two passes of one name (on two chains) share the program and
/// the effect.
///
/// Made and deleted by its chain; destroys its targets through the chain and unloads its
/// program when it goes. Frame thread only.
class BRANNICK_API CComputerPass : public CRenderQuadPass
{
public:
    /// The most input data blocks a pass takes; further ones are ignored.
    static constexpr std::size_t c_maxInputTargets = 8;

    CComputerPass(CRenderPassChain* chain, const std::wstring& name, EnRenderPassGroup group);
    ~CComputerPass() override;

    /// Makes the output (a texture target of zeros of the format, or in multiple mode a
    /// multiple target whose colour buffers AddOutputTexture adds), the program of the
    /// resource "Shaders/Standard_quad_vs.glsl" and the fragment shader file, and the effect
    /// that draws with it. Does nothing once the pass has its output. Throws CErrorException
    /// for a width or height below 1, and when the chain cannot make the output target.
    void Init(int width, int height, const std::wstring& fragmentShaderFile, bool multipleTargets,
              EnPixelDataType dataType, EnPixelFormat format);
    /// One input of width x height pixels of the pass's format, read from the first bytes of
    /// data (not kept). Nothing for null data, before Init or once 8 blocks are in. Throws
    /// CErrorException when length holds fewer bytes than the block, or when every texture
    /// unit is taken.
    void AddComputeDate(const std::wstring& name, const unsigned char* data, std::size_t length);
    /// One more input texture, after the ones added before. Nothing for null or before Init.
    /// Throws CErrorException when every texture unit is taken.
    void AddComputeTexture(CTexture* texture);
    /// One more colour output of the format; only in multiple-target mode.
    void AddOutputTexture(EnPixelFormat format);

    // On the fragment shader; nothing before Init.
    void AddPreprocessDefine(const std::wstring& name, float value);
    void AddVersionDefine(const std::wstring& version);
    void AddAutolinkUniform(const std::string& name, CShaderUniform::EnAutoLinkSourceType source, unsigned index);
    /// On the pass's state set; nothing before Init.
    void AddUniform(CShader::EnShaderType stage, CShaderUniform* uniform);

    /// Null while there is none; an index outside a non-empty list throws std::out_of_range
    /// ("invalid vector<T> subscript").
    CTextureTarget* GetInputRenderTarget(int index) const;
    /// The colour outputs of multiple-target mode; in single mode the result is the render
    /// target's texture. Null and throws as GetInputRenderTarget.
    CTexture* getOutputTexture(int index) const;

    EnPixelDataType GetPixelDataType() const { return m_dataType; }
    EnPixelFormat GetPixelFormat() const { return m_format; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    CMultiTarget* GetMultipleTarget() const { return m_multipleTarget; }

private:
    /// The state set of the effect's first technique; null before Init.
    CStateSet* StateSet() const;
    /// The fragment shader of the pass's program; null before Init.
    CShader* FragmentShader() const;
    /// Throws CErrorException when every texture unit the device drives is taken.
    void CheckFreeTextureUnit(const CStateSet* states) const;
    /// A texture state for the texture on the next unit. Throws when every unit is taken.
    void AddInputTexture(CStateSet* states, CTexture* texture);
    /// A texture target of the pass's size and format, not following the window.
    CTextureTarget* CreateTarget(const std::wstring& name);
    /// Fills the target's texture from one block of the pass's size and format.
    void Upload(CTextureTarget* target, const void* data);
    /// The bytes of one block of the pass's size and format.
    std::size_t BlockBytes() const;

    std::vector<CRefPtr<CTextureTarget>> m_inputTargets;
    std::vector<CRefPtr<CTexture>> m_outputTextures;
    EnPixelDataType m_dataType = PDT_FLOAT;
    EnPixelFormat m_format = PF_FLOAT32_RGBA;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    CMultiTarget* m_multipleTarget = nullptr;
    std::uint32_t m_outputCount = 0;
    /// The technique Init made in the effect, which owns it; it goes with the pass.
    CTechnique* m_technique = nullptr;
};

} // namespace kbe

#pragma once

#include "GLGraphicsContext.h"
#include "GLVertexArray.h"
#include "GLWorldSpaceStates.h"

#include <Brannick/GGraphicsDevice.h>

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kbe {

class CGLShaderProgram;

/// The OpenGL device: draws through its own context into its window surface, or into the
/// framebuffers a render target binds. Buffer masks are EnFrameBufferBit values; state codes
/// mean what GLTranslate.h lists. Created by the factory, owned by the host. One thread draws
/// a frame, from its first operation to Present; the next frame may come from another thread.
///
/// States are those of OpenGL's compatibility profile: fixed-function lighting, material,
/// fog, alpha test, texture environment, stipples and logic operation, which programs of
/// GLSL 1.10 and 1.20 read as built-in state too. Each draw first gives OpenGL the device's
/// matrices (modelview = world × view, the projection), the lights and clip planes under the
/// view they are placed by, and the program in use. Without a colour stream a draw takes the
/// material's diffuse colour as its colour, so that geometry a state set colours through its
/// material draws in that colour with lighting off too.
class CGLGraphicsDevice : public CGraphicsDevice
{
public:
    /// windowId is the host's handle, the address of window; samples already fits the
    /// driver. Throws CErrorException when the driver refuses the context or the surface.
    CGLGraphicsDevice(void* windowId, const CGLWindowDesc& window, unsigned int samples, const CGLContext& shareWith);
    ~CGLGraphicsDevice() override;

    /// Clears the bound draw framebuffer, whatever the write masks in place; without a
    /// colour, colour is cleared to the colour of the last clear.
    void ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth, unsigned short stencil) override;
    /// Copies from the bound read to the bound draw framebuffer, both rectangles starting at
    /// the origin. A mask of 0 copies nothing; depth and stencil are always copied unfiltered,
    /// as OpenGL allows nothing else, and only between buffers of the same format. A scaled
    /// copy from or into a multisampled framebuffer goes through single-sampled RGBA8 and
    /// 24-bit depth, 8-bit stencil buffers, which a multisampled side must match.
    void BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth, unsigned int sourceHeight,
                         unsigned int targetWidth, unsigned int targetHeight) override;
    /// OpenGL takes the engine's projection as it is, for programs and fixed function alike.
    void ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool forGpuProgram) override;

    /// Draws the operation, then counts it. The vertex start is the first vertex of a draw
    /// without indices and is added to every index of one with indices. A draw that would
    /// read beyond its buffers, of an unknown primitive type or without a declaration and
    /// binding draws nothing (the first two are logged); it is counted all the same.
    void DrawRenderOperation(const CRenderOperation& operation) override;

    // Occlusion queries: a query counts whether any sample of the draws between its begin and
    // end passed the tests. Ids belong to this device's context.
    unsigned int GenQueryID() override;
    /// One query runs at a time: a second begin is logged and ignored.
    void BeginQuery(unsigned int queryId) override;
    void EndQuery(unsigned int queryId) override;
    void DeleteQueryID(unsigned int queryId) override;
    /// False for a query that never ran or still runs.
    bool isQueryDone(unsigned int queryId) override;
    /// Waits for the answer; false for a query that never ran or still runs.
    bool isQueryOcclued(unsigned int queryId) override;
    /// Items whose id is 0 are left out; a run of items under one id is one query; nothing is
    /// drawn while a query runs.
    void DrawOccluedItem(float* vertices, unsigned int* queryIds, int verticesPerItem, int itemCount) override;

protected:
    /// Finishes the frame: a multisampled window is resolved and the commands flushed; with
    /// wait true the device also waits until they are drawn.
    void PresentImpl(bool wait) override;

    // GLDeviceStates.cpp
    void SetViewportImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override;
    void SetMultiSampleEnabledImpl(bool enabled) override;
    void SetPointSizeImpl(float size) override;
    void SetLineWidthImpl(float width) override;
    /// A pattern with its low 16 bits set draws solid lines.
    void SetLineModeImpl(int pattern, int factor) override;
    void SetLineSmoothingImpl(bool enabled) override;
    void SetPolygonStippleImpl(EnPolygonFillPattern pattern, const unsigned char* bytes) override;
    /// Offsets fill, line and point polygons; (0, 0) switches the offset off.
    void SetPolygonOffsetImpl(float factor, float units) override;
    void SetFaceModeImpl(EnFaceMode mode) override;
    void SetPolygonModeImpl(EnPolygonMode mode) override;
    void SetDepthTestEnabledImpl(bool enabled) override;
    void SetDepthWriteEnabledImpl(bool enabled) override;
    void SetDepthTestFunctionImpl(EnFragTestFunc function) override;
    void SetStencilTestEnabledImpl(bool enabled) override;
    void SetStencilWriteMaskImpl(unsigned int mask) override;
    void SetStencilFunctionImpl(EnFragTestFunc function, int reference, unsigned int mask) override;
    /// Stencil test fails, depth test fails, both pass.
    void SetStencilOperationImpl(EnStencilTestOperation first, EnStencilTestOperation second,
                                 EnStencilTestOperation third) override;
    void SetColourBufferWriteEnabledImpl(bool enabled) override;
    void SetBlendColorImpl(const CColor& colour) override;
    /// Blending is off for (one, zero, add).
    void SetSceneBlendingImpl(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                              EnSceneBlendOperation operation) override;
    /// The test is off for FTF_ALWAYS_PASS; the value is a fraction of full alpha.
    void SetAlphaTestSettingsImpl(EnFragTestFunc function, float value) override;
    void SetFogImpl(EnFogMode mode, const CColor& colour, float density, float start, float end) override;
    void SetLogicOperationImpl(EnLogicOperationMode mode, EnLogicOperationCode code) override;

    // GLDeviceStatesLighting.cpp
    void SetLightingEnabledImpl(bool enabled) override;
    void SetAmbientLightImpl(const CColor& colour) override;
    /// Lights 0 to 7.
    void SetLightImpl(std::uint32_t index, CLight* light) override;
    void SetLightModelImpl(bool twoSided) override;
    /// Front and back faces alike; shininess is kept within OpenGL's 0 to 128. Colour tracking
    /// takes effect in draws with a colour stream (see ToGLColourMaterial).
    void SetSurfaceParamsImpl(const CColor& ambient, const CColor& diffuse, const CColor& specular,
                              const CColor& emissive, float shininess, int colourTracking) override;
    /// A plane of four zeros switches the plane off.
    void SetClipPlaneImpl(std::uint32_t index, const CVec4<double>& plane) override;

    // GLDeviceStatesTextures.cpp. Filtering, wrapping and border colour belong to the unit (each
    // unit has a sampler object), whatever texture it holds; environment and texture matrix
    // exist for the fixed-function units only.
    /// Binds the texture's object as it is now: a texture that is not generated yet (touched)
    /// leaves the unit empty until it is set again. Only this render system's textures bind.
    void SetTextureImpl(std::size_t unit, CTexture* texture) override;
    void SetTextureEnvironmentImpl(std::size_t unit, CTextureState::EnEnvironmentMode mode,
                                   const CColor& colour) override;
    /// The third direction (r), then the first (s) and the second (t).
    void SetTextureWrappingImpl(std::size_t unit, CTextureState::EnWrapMode first, CTextureState::EnWrapMode second,
                                CTextureState::EnWrapMode third) override;
    void SetTextureFilteringImpl(std::size_t unit, CTextureState::EnFilterMode minification,
                                 CTextureState::EnFilterMode magnification,
                                 CTextureState::EnFilterMode anisotropy) override;
    void SetTextureBorderColourImpl(std::size_t unit, const CColor& colour) override;
    void SetTextureMatrixImpl(std::size_t unit, const CMatrix4<float>* matrix) override;
    /// The texture-coordinate set the unit's built-in coordinates are read from.
    void SetTextureCoordSetIndexImpl(std::size_t unit, unsigned int coordSet) override;
    /// Uses the program while it is linked, else none (the fixed-function pipeline): a
    /// program that does not compile or link is never used. A program of another render
    /// system counts as none.
    void SetShaderProgramImpl(CShaderProgram* program) override;

private:
    struct CTextureUnit
    {
        GLenum target = 0; ///< of the texture bound, 0 for none
        GLuint sampler = 0;
    };

    struct CSurface
    {
        CColor ambient = CColor::White;
        CColor diffuse = CColor::White;
        CColor specular = CColor::Black;
        CColor emissive = CColor::Black;
        float shininess = 16.0f;
        int colourTracking = 0;
    };

    /// Binds the device's context to the calling thread (until Present).
    void Bind() { m_context->GLContext().MakeCurrent(); }
    /// Logged at level 3 when an operation meets a code its list does not hold.
    static void LogUnknownCode(const wchar_t* what, std::int32_t code);

    /// Brings OpenGL the sets that cannot wait: texture-unit defaults of the cache, the
    /// viewport and ambient light it starts with.
    void InitUnitsAndDefaults();
    /// The material as the device last received it.
    void ApplyMaterial() const;
    /// The program to use in a draw: the one set while it is linked, taken up anew after a
    /// change the context would not see otherwise (CGLShaderProgram::Revision).
    void UseProgram();
    /// Matrices, lights and clip planes, and the program, for a draw.
    void PrepareDraw();
    /// Without a colour stream the material's diffuse colour; with one, lit draws track the
    /// material colours colour tracking names.
    void TakeColours(bool colourStream);
    void Draw(const CRenderOperation& operation);
    /// The vertex arrays for a draw that reads memory or GPU buffers alone, bound.
    CGLVertexArray& Arrays(bool fromMemory);

    std::unique_ptr<CGLGraphicsContext> m_context;
    // Objects of the device's context: released, with it current, before it goes.
    std::unique_ptr<CGLVertexArray> m_gpuArrays;
    std::unique_ptr<CGLVertexArray> m_memoryArrays;
    const CGLVertexArray* m_boundArrays = nullptr;
    std::vector<CTextureUnit> m_units;
    CGLWorldSpaceStates m_worldSpace;

    GLint m_fixedUnits = 0; // units with fixed-function environment and enables
    GLint m_fixedCoordUnits = 0; // units with built-in coordinates and texture matrices
    float m_largestAnisotropy = 1.0f;
    std::vector<std::uint16_t> m_coordSets; // per unit
    std::size_t m_texturedUnits = 0; // one past the last unit holding a texture

    CGLShaderProgram* m_program = nullptr; // held by the cached state set
    GLuint m_usedProgram = 0;
    std::uint64_t m_usedRevision = 0;

    bool m_lighting = true;
    CSurface m_surface;
    GLenum m_colourMaterial = GL_NONE;
    std::optional<CColor> m_currentColour; // OpenGL's current colour, when known
    bool m_colourWrite = true;
    bool m_depthWrite = true;
    GLuint m_stencilWriteMask = 0xFF;

    CMatrix4f m_loadedWorld;
    CMatrix4f m_loadedView;
    CMatrix4f m_loadedProjection;
    bool m_matricesLoaded = false;

    unsigned int m_activeQuery = 0;
};

} // namespace kbe

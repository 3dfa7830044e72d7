// Textures of the OpenGL backend: the byte order settled for images survives the way from a
// file to the texture object and back, every pixel layout the engine uploads arrives as it
// reads, the texture kinds and levels are what the texture says, back-buffer copies take
// the device's pixels, and a shader samples what was uploaded.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GTexture.h>

#include <Orvell/CColor.h>

#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kbe::test {
namespace {

// Textures here come from this shared manager and mostly follow one path: create by name, image or
// file, attach images where the name alone is not enough, Touch to load, check the state, then
// compare pixels. Pixels are read in two ways, straight from the texture object as RGBA and
// through the engine's read-back as BGRA, so that a wrong byte order on one side cannot hide
// behind the same mistake on the other. The pointer is dereferenced unchecked, so the manager has
// to exist before the first call.
CTextureManager& Manager()
{
    return *CTextureManager::GetInstance();
}

// An image of width × height × depth pixels of one label, its bytes packed from the colours
// (one per pixel, repeated) in the layout the label reads as.
CRefPtr<CImage> ImageOf(EnPixelFormat label, const std::vector<CColor>& colours, std::uint32_t width,
                        std::uint32_t height, std::uint32_t depth = 1)
{
    // The bytes follow the layout format while SetData below is still given the label. Packing by
    // the label instead would put channels in the wrong place wherever the two differ.
    const EnPixelFormat layout = CImage::GetLayoutFormat(label);
    const std::size_t bytes = CPixelUtil::GetNumElemBytes(layout);
    // The first factor is widened so that the whole product is computed in size_t. A 2 × 2 × 2
    // image of a four-byte layout takes 32 bytes.
    std::vector<std::uint8_t> data(std::size_t(width) * height * depth * bytes);
    for (std::size_t i = 0; i < std::size_t(width) * height * depth; ++i) {
        // The colours repeat when there are fewer than pixels: one colour fills the image, four
        // give a 2 × 2 image a colour per pixel. The list must not be empty, as its size is the
        // divisor.
        const CColor& c = colours[i % colours.size()];
        CPixelUtil::PackColour(c.r, c.g, c.b, c.a, layout, data.data() + i * bytes);
    }
    CRefPtr<CImage> image(new CImage);
    image->SetData(data.data(), width, height, depth, label, 0);
    return image;
}

// With one colour per image, a test can tell from a single pixel which image a face, layer or
// level was filled from.
CRefPtr<CImage> Filled(const CColor& colour, std::uint32_t width, std::uint32_t height)
{
    return ImageOf(PF_A8B8G8R8, {colour}, width, height);
}

// The parameters are int so that bytes are compared without wrapping: 10 against 12 gives a
// distance of 2. The tolerance itself still counts as near.
bool Near(int a, int b, int tolerance)
{
    return std::abs(a - b) <= tolerance;
}

::testing::AssertionResult IsBgra(const std::uint8_t* pixel, const CColor& colour, int tolerance = 0)
{
    // The pixel is four bytes in the order blue, green, red, alpha, so opaque red has to read 0,
    // 0, 255, 255. The tolerance holds for each channel on its own, not for their sum.
    if (Near(pixel[0], colour.b, tolerance) && Near(pixel[1], colour.g, tolerance) &&
        Near(pixel[2], colour.r, tolerance) && Near(pixel[3], colour.a, tolerance))
        return ::testing::AssertionSuccess();
    // The two halves of the message use different orders: the pixel is printed as it lies in
    // memory, the expected colour as RGBA. Swap the first and third number of one before comparing
    // them.
    return ::testing::AssertionFailure() << "BGRA (" << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2])
                                         << "," << int(pixel[3]) << "), expected RGBA (" << int(colour.r) << ","
                                         << int(colour.g) << "," << int(colour.b) << "," << int(colour.a) << ")";
}

::testing::AssertionResult IsRgba(const std::uint8_t* pixel, const CColor& colour)
{
    // Red and blue change places so that one comparison serves both orders. A failure therefore
    // prints RGBA data in BGRA order too, and the match has to be exact because no tolerance is
    // passed on.
    const std::uint8_t bgra[4] = {pixel[2], pixel[1], pixel[0], pixel[3]};
    return IsBgra(bgra, colour);
}

// GoogleTest builds a new fixture for each test, so device, directory and log capture start
// afresh. Members are destroyed in reverse order of declaration: the log capture ends first and
// the device goes last, which matters when adding a member that depends on the device.
class GLTextures : public GLBackendTest
{
protected:
    CGraphicsDevice& Device() { return m_device.Device(); }

    CGLTestDevice m_device;
    CTempDir m_dir;
    CLogCapture m_log;
};

// The byte-order rule end to end, as on the recording backend: a file's colours, read by
// FreeImage, reach the texture object and come back through the read-back unchanged.
TEST_F(GLTextures, FileColoursSurviveTheUploadAndReadBack)
{
    struct Case
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        unsigned bits;
        // Whether the fourth byte of the file counts as alpha. If not, the test expects 255
        // whatever the loaded picture holds there, as for the 32-bit BMP.
        bool alpha;
    };
    const Case cases[] = {
        {"rgb.png", FIF_PNG, 24, false},
        {"rgba.png", FIF_PNG, 32, true},
        {"bgrx.bmp", FIF_BMP, 32, false},
        {"palette.png", FIF_PNG, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A width of 5 makes rows that do not end on a four-byte boundary: 15 bytes at 24 bits, 5
        // bytes at 8 bits. FreeImage pads such rows, so code that took the pixels for one unbroken
        // run would shift the second row and be caught.
        const auto path = WritePicture(m_dir.Path() / c.name, c.format, 5, 3, c.bits, Pattern);
        // The expected colours are taken from the written file rather than from Pattern, so
        // whatever the file format did to them, such as the reduction to a palette, is part of the
        // expectation.
        const BitmapPtr reference = LoadPicture(path);
        CTexture* texture = Manager().GetOrCreateByFile(path.wstring(), TU_STATIC);
        ASSERT_TRUE(texture);
        texture->Touch();
        ASSERT_EQ(texture->GetState(), CResource::STATE_LOADED);
        // The texture object is read as RGBA and the read-back as BGRA. Checking both shows on
        // which side of the upload an order went wrong.
        const std::vector<std::uint8_t> gpu = TextureObjectPixels(Device(), *texture, 0, 0, 5, 3);
        const std::vector<std::uint8_t> back = ReadBackPixels(*texture);
        ASSERT_EQ(back.size(), 5u * 3 * 4);
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 5; ++x) {
                const RGBQUAD e = ColourAt(reference.get(), x, y);
                const CColor expected(e.rgbRed, e.rgbGreen, e.rgbBlue, c.alpha ? e.rgbReserved : 255);
                // Rows follow each other without padding in both buffers, four bytes to a pixel:
                // the pixel at x 2, y 1 starts at (5 + 2) * 4 = 28.
                const std::size_t at = (y * 5 + x) * 4;
                EXPECT_TRUE(IsRgba(&gpu[at], expected)) << "texture object at " << x << "," << y;
                EXPECT_TRUE(IsBgra(&back[at], expected)) << "read-back at " << x << "," << y;
            }
    }
}

// Every layout an image may hand over reads back as the format table reads it, within the
// precision of the format. Two-channel formats have no blue on the GPU.
TEST_F(GLTextures, EveryLayoutArrivesAsTheFormatTableReadsIt)
{
    // The expected colour is unpacked from bytes already packed, so the tolerance does not have to
    // cover what packing loses, just the different ways of widening a value to eight bits. For
    // scale, a four-bit channel has steps of 255 / 15 = 17 and is allowed 9, a five-bit channel
    // has steps of about 8.2 and is allowed 5.
    const struct
    {
        EnPixelFormat label;
        int tolerance;
    } cases[] = {
        {PF_L8, 0},           {PF_L16, 1},         {PF_A8, 0},           {PF_A4L4, 0},      {PF_BYTE_LA, 0},
        {PF_R5G6B5, 5},       {PF_B5G6R5, 5},      {PF_A4R4G4B4, 9},     {PF_A1R5G5B5, 5},  {PF_R8G8B8, 0},
        {PF_B8G8R8, 0},       {PF_A8R8G8B8, 0},    {PF_A8B8G8R8, 0},     {PF_B8G8R8A8, 0},  {PF_R8G8B8A8, 0},
        {PF_A2R10G10B10, 1},  {PF_A2B10G10R10, 1}, {PF_X8R8G8B8, 0},     {PF_X8B8G8R8, 0},  {PF_FLOAT16_RGB, 1},
        {PF_FLOAT16_RGBA, 1}, {PF_FLOAT32_RGB, 1}, {PF_FLOAT32_RGBA, 1}, {PF_SHORT_RGB, 1}, {PF_SHORT_RGBA, 1},
        {PF_R3G3B2, 2},       {PF_FLOAT16_R, 1},   {PF_FLOAT32_R, 1},    {PF_SHORT_GR, 1},  {PF_FLOAT16_GR, 1},
        {PF_FLOAT32_GR, 1},
    };
    // Each primary appears alone and the last colour has three different channels, so any exchange
    // of channels changes at least one pixel. The alphas 255, 128 and 0 do the same for a lost or
    // fixed alpha.
    const std::vector<CColor> colours = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {64, 128, 192, 255}};
    for (const auto& c : cases) {
        const EnPixelFormat layout = CImage::GetLayoutFormat(c.label);
        SCOPED_TRACE(CPixelUtil::GetDescription(c.label).name);
        const CRefPtr<CImage> image = ImageOf(c.label, colours, 2, 2);
        CTexture* texture = Manager().GetOrCreateByImage(image.get(), TU_STATIC);
        ASSERT_TRUE(texture);
        texture->Touch();
        ASSERT_EQ(texture->GetState(), CResource::STATE_LOADED);
        const std::vector<std::uint8_t> back = ReadBackPixels(*texture);
        ASSERT_EQ(back.size(), 16u);
        const bool twoChannels = c.label == PF_SHORT_GR || c.label == PF_FLOAT16_GR || c.label == PF_FLOAT32_GR;
        for (std::size_t i = 0; i < 4; ++i) {
            // Unpacking the image's own bytes gives what the format could keep. Comparing with
            // colours[i] would fail for formats such as PF_L8, which cannot hold a colour at all.
            CColor expected;
            CPixelUtil::UnpackColour(&expected.r, &expected.g, &expected.b, &expected.a, layout,
                                     image->Data() + i * CPixelUtil::GetNumElemBytes(layout));
            // The format table may put something into blue for these formats, so it is set to what
            // a red-green texture delivers when sampled.
            if (twoChannels)
                expected.b = 0;
            EXPECT_TRUE(IsBgra(&back[i * 4], expected, c.tolerance)) << "pixel " << i;
        }
    }
}

// Without images the texture object takes the texture's own format; a format OpenGL has no
// texture of, or a texture without a size, is refused, and said once.
TEST_F(GLTextures, WithoutImagesTheTextureFormatDecides)
{
    // The internal format is compared exactly, which pins channel count and precision: a luminance
    // format is kept in the red channel alone, and the 16-bit pair as two normalised channels.
    const struct
    {
        EnPixelFormat format;
        GLint internal;
    } formats[] = {{PF_R8G8B8A8, GL_RGBA8}, {PF_FLOAT32_RGBA, GL_RGBA32F}, {PF_L8, GL_R8}, {PF_SHORT_GR, GL_RG16}};
    for (const auto& f : formats) {
        SCOPED_TRACE(CPixelUtil::GetDescription(f.format).name);
        // The format's number makes the name different in each round, so no round asks for a
        // texture of an earlier one. Width and height differ so that an exchange of the two would
        // show in the level parameters.
        CTexture* texture = Manager().GetOrCreate(L"own " + std::to_wstring(int(f.format)), TEX_TYPE_2D, 8, 4, 1,
                                                  f.format, TU_STATIC, PDT_UBYTE);
        texture->Touch();
        ASSERT_EQ(texture->GetState(), CResource::STATE_LOADED);
        EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_INTERNAL_FORMAT), f.internal);
        EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_WIDTH), 8);
        EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_HEIGHT), 4);
    }
    // The stored format is chosen by the depth format alone: the pixel data type stays PDT_FLOAT
    // in each round, and still the default gives 24 bits of integer depth.
    const struct
    {
        EnDepthFormat depth;
        GLint internal;
    } depths[] = {{DF_DEFAULT, GL_DEPTH_COMPONENT24},
                  {DF_FLOAT32, GL_DEPTH_COMPONENT32F},
                  {DF_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8}};
    for (const auto& d : depths) {
        CTexture* texture = Manager().GetOrCreateDepthTexture(L"depth " + std::to_wstring(int(d.depth)), TEX_TYPE_2D,
                                                              16, 16, 1, d.depth, PDT_FLOAT);
        texture->Touch();
        ASSERT_EQ(texture->GetState(), CResource::STATE_LOADED) << int(d.depth);
        EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_INTERNAL_FORMAT), d.internal);
        EXPECT_TRUE(ReadBackPixels(*texture).empty()) << "depth has no colour to read back";
    }

    CTexture* compressed = Manager().GetOrCreate(L"dxt", TEX_TYPE_2D, 4, 4, 1, PF_DXT1, TU_STATIC, PDT_UBYTE);
    compressed->Touch();
    // The failed load leaves the texture in the generated state, so this second Touch meets the
    // same condition again. The exact count below then proves that the message is not repeated.
    compressed->Touch();
    EXPECT_EQ(compressed->GetState(), CResource::STATE_GENERATED);
    EXPECT_EQ(m_log.Count(L"OpenGL: texture dxt cannot be loaded: OpenGL has no texture of the pixel format PF_DXT1.",
                          LL_FAILED_OPERATION),
              1);
    // This overload takes no width or height, and no image is attached afterwards, so loading has
    // nothing to take a size from.
    CTexture* sizeless = Manager().GetOrCreate(L"sizeless", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    sizeless->Touch();
    EXPECT_EQ(sizeless->GetState(), CResource::STATE_GENERATED);
    EXPECT_TRUE(m_log.Contains(L"OpenGL: texture sizeless cannot be loaded: it has neither images nor a size.",
                               LL_FAILED_OPERATION));
}

TEST_F(GLTextures, CubeMapsArraysAndVolumesHoldEveryFaceLayerAndSlice)
{
    // Six different colours, one for each cube face. The order of this list is the order in which
    // faces and layers are expected below.
    const std::vector<CColor> colours = {CColor::Red,   CColor::Green, CColor::Blue,
                                         CColor::White, CColor::Gray,  CColor::Sienna};
    std::vector<CRefPtr<CImage>> faces;
    for (const CColor& colour : colours)
        faces.push_back(Filled(colour, 4, 4));

    CTexture* cube = Manager().GetOrCreate(L"cube", TEX_TYPE_CUBE_MAP, PF_R8G8B8A8, TU_STATIC);
    // Attaching the images and uploading them are separate steps: the list is handed over here,
    // and Touch brings it to the GPU.
    ASSERT_TRUE(cube->InitByImageList(faces));
    cube->Touch();
    ASSERT_EQ(cube->GetState(), CResource::STATE_LOADED);
    // The fourth argument picks the face, in OpenGL's order from positive x to negative z. Just
    // the first pixel is compared, which is enough for images of one colour; the temporary vector
    // lives until the end of the full expression, so its pointer is still valid in the check.
    for (GLint face = 0; face < 6; ++face)
        EXPECT_TRUE(IsRgba(TextureObjectPixels(Device(), *cube, 0, face, 4, 4).data(), colours[std::size_t(face)]))
            << "face " << face;
    EXPECT_TRUE(IsBgra(ReadBackPixels(*cube).data(), colours[0])) << "the read-back shows the first face";

    CTexture* array = Manager().GetOrCreate(L"array", TEX_TYPE_2D_ARRAY, PF_R8G8B8A8, TU_STATIC);
    ASSERT_TRUE(array->InitByImageList({faces[0], faces[1], faces[2]}));
    array->Touch();
    ASSERT_EQ(array->GetState(), CResource::STATE_LOADED);
    // For an array texture OpenGL reports the number of layers as the depth of the level, here the
    // three images attached.
    EXPECT_EQ(TextureLevelParameter(Device(), *array, 0, GL_TEXTURE_DEPTH), 3);
    for (GLint layer = 0; layer < 3; ++layer)
        EXPECT_TRUE(IsRgba(TextureObjectPixels(Device(), *array, 0, layer, 4, 4).data(), colours[std::size_t(layer)]));

    // A volume of two slices: the first four pixels red, the next four green.
    CTexture* volume = Manager().GetOrCreate(L"volume", TEX_TYPE_3D, PF_R8G8B8A8, TU_STATIC);
    // Pixels run along x, then y, then z, so with four pixels to a slice, index 4 is the first
    // pixel of the second slice. If the slices were exchanged or overlapped, the two checks below
    // would see the wrong colour.
    const CRefPtr<CImage> slices = ImageOf(PF_A8B8G8R8,
                                           {CColor::Red, CColor::Red, CColor::Red, CColor::Red, CColor::Green,
                                            CColor::Green, CColor::Green, CColor::Green},
                                           2, 2, 2);
    ASSERT_TRUE(volume->InitByImage(slices.get()));
    volume->Touch();
    ASSERT_EQ(volume->GetState(), CResource::STATE_LOADED);
    EXPECT_TRUE(IsRgba(TextureObjectPixels(Device(), *volume, 0, 0, 2, 2).data(), CColor::Red));
    EXPECT_TRUE(IsRgba(TextureObjectPixels(Device(), *volume, 0, 1, 2, 2).data(), CColor::Green));

    // Faces of another size than the first are refused.
    std::vector<CRefPtr<CImage>> uneven = faces;
    // One odd image in the middle of the list, so a comparison of the first two alone would not
    // notice it.
    uneven[4] = Filled(CColor::Gray, 2, 2);
    CTexture* broken = Manager().GetOrCreate(L"uneven cube", TEX_TYPE_CUBE_MAP, PF_R8G8B8A8, TU_STATIC);
    // The uneven list is accepted when attached. The sizes are compared at loading, so the refusal
    // shows in the state after Touch and in the log, not in this return value.
    ASSERT_TRUE(broken->InitByImageList(uneven));
    broken->Touch();
    EXPECT_EQ(broken->GetState(), CResource::STATE_GENERATED);
    EXPECT_TRUE(
        m_log.Contains(L"OpenGL: texture uneven cube cannot be loaded: its images differ in size or pixel format.",
                       LL_FAILED_OPERATION));
}

TEST_F(GLTextures, MipmappedTexturesGetEveryLevel)
{
    CTexture* mipmapped = Manager().GetOrCreateByImage(Filled(CColor::Sienna, 8, 4).get(), TU_MIPMAP);
    mipmapped->Touch();
    ASSERT_EQ(mipmapped->GetState(), CResource::STATE_LOADED);
    // Width 8 halves to 4, 2 and 1, which makes levels 0 to 3 the complete chain for 8 × 4.
    for (GLint level = 0; level <= 3; ++level)
        EXPECT_EQ(TextureLevelParameter(Device(), *mipmapped, level, GL_TEXTURE_WIDTH), 8 >> level) << level;
    // The height reaches 1 at level 2 already, 4 >> 2. At level 3 a plain shift would give 0 while
    // OpenGL keeps at least 1, so the loop above checks the width alone.
    EXPECT_EQ(TextureLevelParameter(Device(), *mipmapped, 2, GL_TEXTURE_HEIGHT), 1);
    // Averaging equal pixels does not change them, so even the last level has to match exactly.
    EXPECT_TRUE(IsRgba(TextureObjectPixels(Device(), *mipmapped, 3, 0, 1, 1).data(), CColor::Sienna));

    CTexture* single = Manager().GetOrCreateByImage(Filled(CColor::Sienna, 8, 4).get(), TU_STATIC);
    single->Touch();
    // OpenGL's default for this parameter is 1000. A texture that has level 0 alone counts as
    // incomplete under a mipmapping filter unless the maximum level is lowered to 0.
    EXPECT_EQ(TextureParameter(Device(), *single, GL_TEXTURE_MAX_LEVEL), 0);
    // A width of 0 is OpenGL's answer for a level that was not specified.
    EXPECT_EQ(TextureLevelParameter(Device(), *single, 1, GL_TEXTURE_WIDTH), 0);
}

// Reloads and unloads specify the storage anew in the same object, so whoever bound it keeps
// it; a free takes it away.
TEST_F(GLTextures, AReloadKeepsTheObject)
{
    CTexture* texture = Manager().GetOrCreate(L"reloaded", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    ASSERT_TRUE(texture->InitByImage(Filled(CColor::Red, 2, 2).get()));
    texture->Touch();
    const unsigned int name = GetGLName(texture);
    ASSERT_NE(name, 0u);
    // The second image has another size as well as another colour, so the storage has to be
    // specified again and cannot just be overwritten.
    ASSERT_TRUE(texture->InitByImage(Filled(CColor::Green, 4, 3).get()));
    texture->Touch();
    EXPECT_EQ(GetGLName(texture), name);
    EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_WIDTH), 4);
    EXPECT_TRUE(IsBgra(ReadBackPixels(*texture).data(), CColor::Green));

    texture->Unload();
    EXPECT_EQ(texture->GetState(), CResource::STATE_GENERATED);
    EXPECT_EQ(GetGLName(texture), name);
    // The object's name outlives the unload but its level has no image any more, so code that
    // still has it bound refers to an empty texture rather than to a deleted one.
    EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_WIDTH), 0) << "no storage while unloaded";
    EXPECT_TRUE(ReadBackPixels(*texture).empty());
    // No image is attached again: the one from before the unload is still with the texture and is
    // uploaded a second time.
    texture->Touch();
    EXPECT_TRUE(IsBgra(ReadBackPixels(*texture).data(), CColor::Green));
    texture->Unload();
    EXPECT_TRUE(texture->Free());
    // OpenGL does not hand out 0 as the name of a generated texture, so 0 can stand for having no
    // object.
    EXPECT_EQ(GetGLName(texture), 0u);
}

// Images are scaled to the smaller of the driver's and the custom maximum when attached; a
// size beyond what the driver takes is refused when loading, naming the limit.
TEST_F(GLTextures, TheMaximumSize)
{
    // The limit holds for each side on its own: 64 × 8 becomes 16 × 8, not 16 × 2, so the
    // proportions are not kept. It has to be set before the image is attached.
    Manager().SetCustomMaxTextureSize(16);
    CTexture* scaled = Manager().GetOrCreateByImage(Filled(CColor::Blue, 64, 8).get(), TU_STATIC);
    scaled->Touch();
    EXPECT_EQ(TextureLevelParameter(Device(), *scaled, 0, GL_TEXTURE_WIDTH), 16);
    EXPECT_EQ(TextureLevelParameter(Device(), *scaled, 0, GL_TEXTURE_HEIGHT), 8);
    // The limit belongs to the manager and not to the texture, so it is widened again before the
    // test goes on.
    Manager().SetCustomMaxTextureSize(0xFFFF);

    GLint largest = 0;
    {
        // The block ends the raw OpenGL scope before the engine is asked to load anything further.
        const CRawGL gl(Device());
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    }
    // One texel more than the driver takes, with a height of 1. The limit is widened to 64 bits
    // before the addition. The texture has no image, so there is nothing to scale down and the
    // size reaches the loading check as given.
    CTexture* huge = Manager().GetOrCreate(L"huge", TEX_TYPE_2D, std::uint64_t(largest) + 1, 1, 1, PF_R8G8B8A8,
                                           TU_STATIC, PDT_UBYTE);
    huge->Touch();
    EXPECT_EQ(huge->GetState(), CResource::STATE_GENERATED);
    // The number in the message depends on the driver, so the entries are searched for a text
    // built at run time instead of a fixed one.
    bool named = false;
    for (const CLogCapture::Entry& entry : m_log.Entries())
        named =
            named || entry.message.find(L"its largest texture is " + std::to_wstring(largest)) != std::wstring::npos;
    EXPECT_TRUE(named);
}

// A thread that draws nothing loads in the resource context and is left without one; during
// a frame the device's context stays current. Either way the device sees the texture.
TEST_F(GLTextures, LoadingKeepsWhatTheThreadHadCurrent)
{
    CTexture* loadedAside = Manager().GetOrCreateByImage(Filled(CColor::Green, 4, 4).get(), TU_MIPMAP);
    bool leftWithoutContext = false;
    std::thread loader([&] {
        loadedAside->Touch();
        // The current context is kept per thread by EGL, so the question has to be asked on the
        // loader thread itself.
        leftWithoutContext = eglGetCurrentContext() == EGL_NO_CONTEXT;
    });
    // The join also orders the memory accesses: leftWithoutContext is a plain bool, and reading it
    // before this point would be a data race.
    loader.join();
    EXPECT_TRUE(leftWithoutContext);
    ASSERT_EQ(loadedAside->GetState(), CResource::STATE_LOADED);
    EXPECT_TRUE(IsRgba(TextureObjectPixels(Device(), *loadedAside, 0, 0, 4, 4).data(), CColor::Green));

    // Clearing makes the device's context current on this thread. The assertion below keeps the
    // final comparison from passing with no context on both sides.
    Device().ClearFrameBuffer(c_colourBit, &CColor::Black, 1.0f, 0);
    const EGLContext frame = eglGetCurrentContext();
    ASSERT_NE(frame, EGL_NO_CONTEXT);
    CTexture* loadedInFrame = Manager().GetOrCreateByImage(Filled(CColor::Blue, 4, 4).get(), TU_STATIC);
    loadedInFrame->Touch();
    EXPECT_TRUE(IsBgra(ReadBackPixels(*loadedInFrame).data(), CColor::Blue));
    // Both the load and the read-back have run since the context was noted, so this covers the two
    // of them.
    EXPECT_EQ(eglGetCurrentContext(), frame);
}

class GLBackBufferCopies : public GLTextures
{
protected:
    CTexture* Copy(const std::wstring& name)
    {
        // The texture gets neither a size nor an image, so Touch alone could not load it. The copy
        // from the back buffer has to supply both.
        return Manager().GetOrCreate(name, TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    }
};

// A rectangle of the framebuffer read from, x and y from the bottom left, becomes the
// texture; saved, the read-back shows it the right way up.
TEST_F(GLBackBufferCopies, TakeTheRectangleOfTheFramebufferReadFrom)
{
    CGLTestSurface surface(Device(), 32, 32);
    surface.Fill(0, 0, 16, 16, CColor::Red);
    surface.Fill(16, 0, 16, 16, CColor::Green);
    surface.Fill(0, 16, 16, 16, CColor::Blue);
    surface.Fill(16, 16, 16, 16, CColor::White);
    CTexture* texture = Copy(L"copy");
    {
        // The binding is limited to this block. While it lasts, the copy reads the surface instead
        // of the device's window.
        CGLTestSurface::CReadBinding reading(surface);
        ASSERT_TRUE(texture->LoadDataFromBackBuffer(&Device(), 8, 8, 16, 16));
    }
    EXPECT_EQ(texture->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(texture->GetWidth(), 16u);
    // Four bytes for each of the 256 pixels, 1024 in all.
    EXPECT_EQ(texture->GetSize(), 16u * 16 * 4);

    const auto saved = m_dir.Path() / "copy.png";
    ASSERT_TRUE(texture->SaveToFile(saved.wstring().c_str()));
    const BitmapPtr picture = LoadPicture(saved);
    // The rectangle starts at 8, 8 and so takes 8 pixels of each quadrant in both directions.
    // Texture pixel 7, 7 is surface pixel 15, 15, the last red one, and 8, 8 is 16, 16, the first
    // white one; an offset of a single pixel would change one of them.
    const struct
    {
        unsigned x, y; // from the bottom left, as FreeImage counts
        CColor colour;
    } points[] = {{0, 0, CColor::Red},     {15, 0, CColor::Green}, {0, 15, CColor::Blue},
                  {15, 15, CColor::White}, {7, 7, CColor::Red},    {8, 8, CColor::White}};
    for (const auto& p : points) {
        const RGBQUAD c = ColourAt(picture.get(), p.x, p.y);
        EXPECT_EQ(CColor(c.rgbRed, c.rgbGreen, c.rgbBlue), p.colour) << p.x << "," << p.y;
    }
}

TEST_F(GLBackBufferCopies, AMultisampledWindowIsResolved)
{
    CGLTestDevice multisampled(4, 16, 16);
    multisampled.Device().ClearFrameBuffer(c_colourBit, &CColor::Sienna, 1.0f, 0);
    CTexture* texture = Copy(L"resolved");
    // OpenGL does not copy from a multisampled framebuffer into a texture directly, so the samples
    // have to be brought down to one per pixel first. All samples were cleared to the same colour,
    // which makes the result exact.
    ASSERT_TRUE(texture->LoadDataFromBackBuffer(&multisampled.Device(), 0, 0, 16, 16));
    const std::vector<std::uint8_t> back = ReadBackPixels(*texture);
    ASSERT_EQ(back.size(), 16u * 16 * 4);
    // The assertion stops at the first wrong pixel and prints its number, instead of reporting up
    // to 256 failures.
    for (std::size_t i = 0; i < back.size(); i += 4)
        ASSERT_TRUE(IsBgra(&back[i], CColor::Sienna)) << i / 4;
}

TEST_F(GLBackBufferCopies, RectanglesOutsideAndOtherKindsAreRefused)
{
    // The window is 64 pixels wide and high. The rectangle at 60 ends at 68 and is refused, the
    // one at 56 ends at exactly 64 and is accepted.
    Device().ClearFrameBuffer(c_colourBit, &CColor::Gray, 1.0f, 0);
    CTexture* texture = Copy(L"refused");
    EXPECT_FALSE(texture->LoadDataFromBackBuffer(&Device(), 60, 0, 8, 8)) << "beyond the right edge";
    EXPECT_FALSE(texture->LoadDataFromBackBuffer(&Device(), -1, 0, 8, 8));
    EXPECT_FALSE(texture->LoadDataFromBackBuffer(&Device(), 0, 0, 0, 8));
    EXPECT_FALSE(texture->LoadDataFromBackBuffer(nullptr, 0, 0, 8, 8));
    // A refused copy leaves the texture as it was created, and the same texture can still take a
    // valid rectangle afterwards.
    EXPECT_EQ(texture->GetState(), CResource::STATE_GENERATED);
    CTexture* cube = Manager().GetOrCreate(L"cube copy", TEX_TYPE_CUBE_MAP, PF_R8G8B8A8, TU_STATIC);
    EXPECT_FALSE(cube->LoadDataFromBackBuffer(&Device(), 0, 0, 8, 8));
    EXPECT_TRUE(texture->LoadDataFromBackBuffer(&Device(), 56, 56, 8, 8)) << "up to the corner";
    // The refusals happen without leaving an OpenGL error behind, which a later check would
    // otherwise blame on its own calls.
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// A shader samples the texture from a device's context: a 2 × 2 picture file fills the
// window's quadrants, its first row at the bottom.
TEST_F(GLTextures, AShaderSamplesTheUploadedPicture)
{
    const auto colour = [](unsigned x, unsigned y) {
        const CColor c = y == 0 ? (x == 0 ? CColor::Red : CColor::Green) : (x == 0 ? CColor::Blue : CColor::White);
        // The fields of RGBQUAD are listed blue first, so the colour's channels are passed in that
        // order.
        return RGBQUAD{c.b, c.g, c.r, 255};
    };
    const auto path = WritePicture(m_dir.Path() / "quadrants.png", FIF_PNG, 2, 2, 24, colour);
    CTexture* texture = Manager().GetOrCreateByFile(path.wstring(), TU_STATIC);
    texture->Touch();
    DrawTextured(Device(), *texture);
    const CFrame& frame = m_device.Present();
    // The frame counts y from the top while the picture's row 0 is at the bottom, so the second
    // row, blue and white, is expected in the upper half. With a tolerance of 0, any blending
    // between neighbouring texels at pixel 32 would fail.
    EXPECT_TRUE(MatchesPicture(
        frame,
        [](unsigned x, unsigned y) {
            const bool right = x >= 32, top = y < 32;
            return top ? (right ? CColor::White : CColor::Blue) : (right ? CColor::Green : CColor::Red);
        },
        0));
}

} // namespace
} // namespace kbe::test

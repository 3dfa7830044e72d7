/*
 * Exercises textures and their manager against a test backend that keeps uploaded surfaces in
 * memory and logs each call. An image or file is attached to a texture, which raises a reload
 * request; Touch then creates and loads the GPU copy and clears the request, and the tests look at
 * the surfaces, the read-back or the log. The manager finds textures by name, so a second request
 * under a known name answers the existing one. Many tests therefore settle a texture with Touch
 * first, because a request left over from setup would hide whether the step under test made one.
 */
#include <Brannick/GCryptoResource.h>
#include <Brannick/GImage.h>
#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestTexture;

// No pixel buffer is passed, only the dimensions, and the result still counts as a valid image.
// The caller gets a bare pointer that nobody holds yet: it has to go into a reference pointer or
// to a texture to be released.
CImage* NewImage(std::uint32_t width, std::uint32_t height, EnPixelFormat format = PF_B8G8R8)
{
    auto* image = new CImage;
    image->SetData(nullptr, width, height, 1, format, 0);
    return image;
}

// An image that counts its destruction.
class CCountedImage : public CImage
{
public:
    // The counter is held by reference and incremented in the destructor, so it has to outlive
    // every reference to the image.
    explicit CCountedImage(int& destroyed) : m_destroyed(destroyed) { }
    ~CCountedImage() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

// The manager is the one of the test backend, so the textures it creates can be cast to
// CTestTexture and asked for their surfaces. Members are destroyed in reverse order: the backend
// goes first, while the temporary directory and the log capture still exist.
class Textures : public ::testing::Test
{
protected:
    CTextureManager& Manager() { return m_backend.Factory().TextureManager(); }
    // A second call with the same name in one test answers the same texture again, not a new one.
    CTestTexture* New(const std::wstring& name = L"t")
    {
        return static_cast<CTestTexture*>(Manager().GetOrCreate(name, TEX_TYPE_2D, PF_R8G8B8A8, TU_MIPMAP));
    }
    // Brings the texture up to date, so that the next change shows as a new reload request.
    static void Settle(CTexture* texture)
    {
        // The assertion leaves only this function when it fails, so the test carries on with a
        // texture that may still have a request pending.
        texture->Touch();
        ASSERT_FALSE(texture->IsReloadRequested());
    }

    test::CLogCapture m_log;
    test::CTempDir m_dir;
    test::CTestBackend m_backend;
};

TEST_F(Textures, TheManagerComesFromTheSelectedBackend)
{
    EXPECT_EQ(CTextureManager::GetInstance(), &Manager());
    EXPECT_EQ(Manager().GetMaxTextureSize(), 4096);
    // The custom limit can lower the backend's 4096 but not raise it: 1024 takes effect, while
    // 8192 is capped at 4096 again.
    Manager().SetCustomMaxTextureSize(1024);
    EXPECT_EQ(Manager().GetMaxTextureSize(), 1024);
    EXPECT_EQ(Manager().GetCustomMaxTextureSize(), 1024);
    Manager().SetCustomMaxTextureSize(8192);
    EXPECT_EQ(Manager().GetMaxTextureSize(), 4096);
}

// A plain test without the fixture, so no backend is set up, and the lookup has to answer null
// instead of failing.
TEST(TextureManager, NoneWithoutARegistry)
{
    EXPECT_EQ(CTextureManager::GetInstance(), nullptr);
}

TEST_F(Textures, LargeImagesAreClampedToTheMaximumSize)
{
    CTestTexture* texture = New();
    // Each side is clamped by itself: 5000 becomes 4096 and 300 stays, so the aspect ratio is not
    // kept.
    CImage* image = NewImage(5000, 300);
    ASSERT_TRUE(texture->InitByImage(image));
    EXPECT_EQ(texture->GetWidth(), 4096u);
    EXPECT_EQ(texture->GetHeight(), 300u);
    ASSERT_EQ(texture->GetImageSource().size(), 1u);
    // Nobody else held the image: it was scaled where it was.
    EXPECT_EQ(texture->GetImageSource().front(), image);
    EXPECT_EQ(image->Width(), 4096u);

    Manager().SetCustomMaxTextureSize(256);
    // The caller keeps a reference this time, so the texture has to scale a copy. Both 300 and
    // 1000 exceed the limit of 256, which gives 256 by 256.
    const CRefPtr<CImage> shared(NewImage(300, 1000));
    ASSERT_TRUE(texture->InitByImage(shared));
    EXPECT_EQ(shared->Width(), 300u) << "the caller's image stays as it was";
    EXPECT_EQ(shared->Height(), 1000u);
    ASSERT_EQ(texture->GetImageSource().size(), 1u);
    EXPECT_NE(texture->GetImageSource().front(), shared);
    EXPECT_EQ(texture->GetImageSource().front()->Width(), 256u);
    EXPECT_EQ(texture->GetHeight(), 256u);

    texture->Touch();
    // The uploaded surface must have the clamped size too, since it is made from the scaled copy
    // and not from the caller's image.
    ASSERT_EQ(texture->Surfaces().size(), 1u);
    EXPECT_EQ(texture->Surfaces().front().width, 256u);
}

TEST_F(Textures, AttachingImagesAndTheReloadRequest)
{
    CTestTexture* texture = New();
    const CRefPtr<CImage> image(NewImage(8, 4));
    ASSERT_TRUE(texture->InitByImage(image));
    EXPECT_TRUE(texture->GetIsDataFromImage());
    EXPECT_TRUE(texture->IsReloadRequested());
    // Without this the request from the first attachment would still be set, and the check that
    // the same image adds none could not pass.
    Settle(texture);
    ASSERT_TRUE(texture->InitByImage(image));
    EXPECT_FALSE(texture->IsReloadRequested()) << "the same image again";

    // Null detaches the images.
    ASSERT_TRUE(texture->InitByImage(nullptr));
    EXPECT_TRUE(texture->GetImageSource().empty());
    EXPECT_FALSE(texture->GetIsDataFromImage());
    EXPECT_TRUE(texture->IsReloadRequested());

    // An invalid image, or a file that cannot be read, is refused and changes nothing.
    ASSERT_TRUE(texture->InitByImage(image));
    Settle(texture);
    // An image that was never given a size or data is the invalid one.
    const CRefPtr<CImage> invalid(new CImage);
    EXPECT_FALSE(texture->InitByImage(invalid));
    EXPECT_FALSE(texture->InitByImageFile((m_dir.Path() / "missing.png").wstring()));
    EXPECT_FALSE(texture->IsReloadRequested());
    // Refusal must come before the old image is let go, or the texture would end up with none.
    EXPECT_EQ(texture->GetImageSource().front(), image);
    EXPECT_TRUE(texture->GetIsDataFromImage());

    const auto file = test::WritePicture(m_dir.Path() / "f.png", FIF_PNG, 5, 3, 24, test::Pattern);
    ASSERT_TRUE(texture->InitByImageFile(file.wstring()));
    EXPECT_EQ(texture->GetWidth(), 5u);
    // Loading from a file leaves the texture as the only holder of the image; a higher count would
    // keep it alive after the texture had let it go.
    EXPECT_EQ(texture->GetImageSource().front()->GetRefCount(), 1);
}

TEST_F(Textures, ARefusedImageThatNobodyHoldsIsReleased)
{
    int destroyed = 0;
    CTestTexture* texture = New();
    // The image is invalid because SetData was never called, and the bare pointer has no other
    // owner. Even on refusal the texture has to take a reference and drop it again, or the image
    // would leak.
    EXPECT_FALSE(texture->InitByImage(new CCountedImage(destroyed)));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Textures, ImageLists)
{
    CTestTexture* texture = New();
    std::vector<CRefPtr<CImage>> six;
    for (int i = 0; i < 6; ++i)
        six.emplace_back(NewImage(4, 4));
    // Whether a list is accepted depends on the texture type and the count: none for a plain 2D
    // texture, exactly six in the cube map case, with five refused.
    EXPECT_FALSE(texture->InitByImageList(six)) << "a 2D texture takes no list";

    texture->SetTextureType(TEX_TYPE_CUBE_MAP);
    const std::vector<CRefPtr<CImage>> five(six.begin(), six.begin() + 5);
    // Changing the type has just raised a reload request; it has to be cleared before the refused
    // list can be shown to add none.
    Settle(texture);
    EXPECT_FALSE(texture->InitByImageList(five));
    EXPECT_FALSE(texture->IsReloadRequested());
    ASSERT_TRUE(texture->InitByImageList(six));
    EXPECT_EQ(texture->GetImageSource().size(), 6u);
    EXPECT_EQ(texture->GetNumFaces(), 6u);
    texture->Touch();
    EXPECT_EQ(texture->Surfaces().size(), 6u);
    // Six faces of 4 * 4 pixels at 4 bytes make 384. The images hold three bytes per pixel, but
    // the size counts the four-byte format of the texture.
    EXPECT_EQ(texture->GetSize(), 6u * 4 * 4 * 4);

    texture->SetTextureType(TEX_TYPE_2D_ARRAY);
    // One bad entry refuses the whole list, even behind a good one, and the six earlier images
    // stay attached.
    std::vector<CRefPtr<CImage>> withNull = {six[0], nullptr};
    EXPECT_FALSE(texture->InitByImageList(withNull));
    std::vector<CRefPtr<CImage>> withInvalid = {six[0], CRefPtr<CImage>(new CImage)};
    EXPECT_FALSE(texture->InitByImageList(withInvalid));
    EXPECT_EQ(texture->GetImageSource().size(), 6u);
    // An empty list is not an error: it detaches the images, as null does for a single one.
    ASSERT_TRUE(texture->InitByImageList({}));
    EXPECT_TRUE(texture->GetImageSource().empty());
    EXPECT_FALSE(texture->GetIsDataFromImage());

    // Images in a caller's list are never scaled in place.
    Manager().SetCustomMaxTextureSize(2);
    // The temporary list and the vector six both hold the images, so the limit of 2 is applied to
    // copies and the originals keep their width of 4.
    ASSERT_TRUE(texture->InitByImageList({six[0], six[1]}));
    EXPECT_EQ(six[0]->Width(), 4u);
    EXPECT_EQ(texture->GetImageSource()[1]->Width(), 2u);
}

TEST_F(Textures, WhichSettersRequestAReload)
{
    struct Case
    {
        const char* what;
        std::function<void(CTexture&)> change;
        bool reload;
    };
    // Type, dimensions and multisampling are compared with the old value first and ask for a
    // reload only on a change. Format, data type, depth format, usage and the image flag ask for
    // one even when the value is the same. Permanent memory and the transform never do in these
    // cases.
    const Case cases[] = {
        {"same type", [](CTexture& t) { t.SetTextureType(TEX_TYPE_2D); }, false},
        {"other type", [](CTexture& t) { t.SetTextureType(TEX_TYPE_3D); }, true},
        {"same width", [](CTexture& t) { t.SetWidth(16); }, false},
        {"other width", [](CTexture& t) { t.SetWidth(17); }, true},
        {"same height", [](CTexture& t) { t.SetHeight(8); }, false},
        {"other depth", [](CTexture& t) { t.SetDepth(2); }, true},
        {"same multisampling", [](CTexture& t) { t.SetIsEnableMultiSample(false); }, false},
        {"samples", [](CTexture& t) { t.SetSamplesWhenEnableMultiSample(4); }, true},
        {"same compression hint", [](CTexture& t) { t.SetCompressionHintMode(CTexture::COMPRESSION_HINT_NONE); },
         false},
        {"same format", [](CTexture& t) { t.SetFormat(PF_R8G8B8A8); }, true},
        {"same data type", [](CTexture& t) { t.SetDataType(PDT_UBYTE); }, true},
        {"same depth format", [](CTexture& t) { t.SetDepthFormat(DF_DEFAULT); }, true},
        {"same usage", [](CTexture& t) { t.SetUsage(TU_MIPMAP); }, true},
        {"data from image", [](CTexture& t) { t.SetIsDataFromImage(false); }, true},
        {"permanent memory", [](CTexture& t) { t.SetTexturePermanentMemery(true); }, false},
        {"transform",
         [](CTexture& t) {
             // Static, because the texture is given only the address and is asked for it again
             // after the lambda has returned.
             static const CMatrix4f m;
             t.SetUseTranform(&m);
         },
         false},
    };
    // One texture runs through all the rows, so what counts as the same value depends on these
    // arguments and on the rows before; reordering or adding rows can change the expected answers.
    CTexture* texture = Manager().GetOrCreate(L"s", TEX_TYPE_2D, 16, 8, 1, PF_R8G8B8A8, TU_MIPMAP, PDT_UBYTE);
    for (const Case& c : cases) {
        // Every row needs a clean start, otherwise the first change that asks for a reload would
        // make all later rows report one.
        Settle(texture);
        c.change(*texture);
        EXPECT_EQ(texture->IsReloadRequested(), c.reload) << c.what;
    }
    // Setters that request no reload must still have stored their value.
    EXPECT_TRUE(texture->GetTexturePermanentMemery());
    EXPECT_NE(texture->GetUseTranform(), nullptr);
}

TEST_F(Textures, DefaultsAndSizes)
{
    // Built directly, without a manager, so these values are the constructor's own and not those
    // given by a creator.
    CTestTexture texture(nullptr, L"d", 1, m_backend.Log());
    EXPECT_EQ(texture.GetTextureType(), TEX_TYPE_2D);
    EXPECT_EQ(texture.GetUsage(), TU_MIPMAP);
    EXPECT_EQ(texture.GetFormat(), PF_R8G8B8A8);
    EXPECT_EQ(texture.GetDepthFormat(), DF_DEFAULT);
    EXPECT_EQ(texture.GetNumFaces(), 1u);
    EXPECT_TRUE(texture.IsComplete());

    struct Case
    {
        std::uint64_t w, h, d;
        std::uint32_t levels;
    };
    // The level count is the logarithm to base 2 of the largest side, rounded down: 8 gives 3 and
    // 1000 gives 9, since 512 <= 1000 < 1024. A single pixel still has 1 level, and any side of 0
    // gives 0.
    for (const Case c : {Case{1, 1, 1, 1}, Case{8, 8, 1, 3}, Case{1, 4, 1, 2}, Case{0, 8, 8, 0}, Case{1000, 3, 1, 9}})
        EXPECT_EQ(CTexture::GetMaxMipmaps(c.w, c.h, c.d), c.levels) << c.w << "x" << c.h << "x" << c.d;

    // Sizes beyond 32 bits are kept whole.
    CTexture* large = Manager().GetOrCreate(L"large", TEX_TYPE_2D, 65536, 65536, 1, PF_R8G8B8A8, TU_STATIC, PDT_UBYTE);
    large->Touch();
    // 65536 * 65536 * 4 is 2 to the power of 34. In 32 bits the product would wrap round to 0,
    // hence the cast before the first multiplication.
    EXPECT_EQ(large->GetSize(), std::uint64_t(65536) * 65536 * 4);
}

TEST_F(Textures, ManagerCreators)
{
    CTexture* plain = Manager().GetOrCreate(L"p", TEX_TYPE_3D, 4, 5, 6, PF_L16, TU_STATIC, PDT_USHORT);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetTextureType(), TEX_TYPE_3D);
    EXPECT_EQ(plain->GetDepth(), 6u);
    EXPECT_EQ(plain->GetFormat(), PF_L16);
    EXPECT_EQ(plain->GetUsage(), TU_STATIC);
    EXPECT_EQ(plain->GetDataType(), PDT_USHORT);
    // The lookup goes by name alone; type, format and usage of the second call are ignored, so
    // callers cannot use it to change a texture.
    EXPECT_EQ(Manager().GetOrCreate(L"p", TEX_TYPE_2D, PF_L8, TU_MIPMAP), plain);
    EXPECT_EQ(plain->GetFormat(), PF_L16) << "an existing texture is answered unchanged";

    CTexture* depth = Manager().GetOrCreateDepthTexture(L"depth", TEX_TYPE_2D, 64, 32, 1, DF_DEFAULT, PDT_FLOAT);
    // The caller gives only a depth format; the pixel format and the render target usage are set
    // by the creator.
    EXPECT_EQ(depth->GetFormat(), PF_DEPTH);
    EXPECT_EQ(depth->GetUsage(), TU_RENDERTARGET);
    EXPECT_EQ(depth->GetWidth(), 64u);
    EXPECT_EQ(depth->GetDataType(), PDT_FLOAT);

    const CRefPtr<CImage> image(NewImage(2, 2));
    CTexture* byImage = Manager().GetOrCreateByImage(image, TU_STATIC);
    ASSERT_TRUE(byImage);
    // The name is derived from the image, which is how the second call with the same image finds
    // this texture although no name was passed.
    EXPECT_EQ(byImage->GetName(), CTextureManager::GenerateDefaultImageName(image));
    EXPECT_EQ(byImage->GetName().rfind(L"Image", 0), 0u);
    EXPECT_EQ(byImage->GetUsage(), TU_STATIC);
    EXPECT_EQ(Manager().GetOrCreateByImage(image, TU_MIPMAP), byImage);
    EXPECT_EQ(Manager().GetOrCreateByImage(nullptr, TU_MIPMAP), nullptr);
    // The count is taken before the call because a texture may be registered before its image is
    // examined; on refusal it has to be gone again.
    const std::size_t count = Manager().GetResourceCount();
    EXPECT_EQ(Manager().GetOrCreateByImage(CRefPtr<CImage>(new CImage), TU_MIPMAP), nullptr);
    EXPECT_EQ(Manager().GetResourceCount(), count) << "a refused image leaves no texture behind";
}

TEST_F(Textures, TexturesFromFiles)
{
    const auto png = test::WritePicture(m_dir.Path() / "t.png", FIF_PNG, 4, 2, 32, test::Pattern);
    CTexture* texture = Manager().GetOrCreateByFile(png.wstring(), TU_STATIC);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetName(), png.wstring());
    EXPECT_EQ(texture->GetUsage(), TU_STATIC);
    EXPECT_EQ(texture->GetWidth(), 4u);
    EXPECT_EQ(texture->GetImageSource().front()->GetPixelFormat(), PF_B8G8R8A8);
    // The full path serves as the name, so a second request answers the loaded texture, and its
    // usage stays static although mipmaps were asked for.
    EXPECT_EQ(Manager().GetOrCreateByFile(png.wstring(), TU_MIPMAP), texture);
    EXPECT_EQ(texture->GetUsage(), TU_STATIC);

    // The same picture inside a resource container.
    const auto bytes = test::ReadFileBytes(png);
    // The loader has to recognise the container by its content, since it is called just as for a
    // plain picture. The width of 4 shows that the original bytes were recovered.
    CryptoResourceWriter writer;
    ASSERT_TRUE(writer.SetData(bytes.data(), std::uint32_t(bytes.size())));
    const auto container = m_dir.Path() / "t.res";
    ASSERT_TRUE(writer.Write(container.wstring()));
    CTexture* scrambled = Manager().GetOrCreateByFile(container.wstring(), TU_MIPMAP);
    ASSERT_TRUE(scrambled);
    EXPECT_EQ(scrambled->GetImageSource().front()->Width(), 4u);

    // Three ways for a file to fail: missing, present but not a picture, and empty. None may leave
    // a texture registered under its path, or the next request would find it and answer a texture
    // without an image.
    const std::size_t count = Manager().GetResourceCount();
    EXPECT_EQ(Manager().GetOrCreateByFile((m_dir.Path() / "missing.png").wstring(), TU_MIPMAP), nullptr);
    EXPECT_EQ(Manager().GetOrCreateByFile(m_dir.WriteFile("junk.png", "junk").wstring(), TU_MIPMAP), nullptr);
    EXPECT_EQ(Manager().GetOrCreateByFile(m_dir.WriteFile("empty.png", "").wstring(), TU_MIPMAP), nullptr);
    EXPECT_EQ(Manager().GetResourceCount(), count);

    const auto height = test::WritePicture(m_dir.Path() / "h.png", FIF_PNG, 8, 8, 24, test::Pattern);
    // The file is read as a height map and the image attached is the normal map computed from it.
    // The two factors do not take part in the lookup: asking again with 1 instead of 2 answers the
    // first texture.
    CTexture* normals = Manager().GetNormalMapFromFile(height.wstring(), 2.0f, 2.0f);
    ASSERT_TRUE(normals);
    EXPECT_EQ(normals->GetImageSource().front()->GetPixelFormat(), PF_B8G8R8);
    EXPECT_EQ(Manager().GetNormalMapFromFile(height.wstring(), 1.0f, 1.0f), normals);
    EXPECT_EQ(Manager().GetNormalMapFromFile((m_dir.Path() / "none.png").wstring(), 1.0f, 1.0f), nullptr);
}

TEST_F(Textures, TextureHelperHandsOverTheBytes)
{
    struct Seen
    {
        std::vector<std::uint8_t> bytes;
        bool answer = true;
    };
    // The lambda captures nothing; everything it needs comes through the user pointer. The bytes
    // are copied at once, so the test does not rely on the buffer after the callback has returned.
    const auto callback = [](const std::uint8_t* data, std::uint32_t length, void* user) {
        auto* seen = static_cast<Seen*>(user);
        seen->bytes.assign(data, data + length);
        return seen->answer;
    };
    const std::string path = m_dir.WriteFile("plain.txt", "hello").string();
    Seen seen;
    EXPECT_TRUE(CTextureManager::TextureHelper(path, callback, &seen));
    EXPECT_EQ(std::string(seen.bytes.begin(), seen.bytes.end()), "hello");
    // The file is read as before, but the helper passes on the callback's own answer, so false can
    // mean a refusal as well as a file that could not be read.
    seen.answer = false;
    EXPECT_FALSE(CTextureManager::TextureHelper(path, callback, &seen));
    // A null callback, an empty path and a missing file all answer false.
    EXPECT_FALSE(CTextureManager::TextureHelper(path, nullptr, &seen));
    EXPECT_FALSE(CTextureManager::TextureHelper("", callback, &seen));
    EXPECT_FALSE(CTextureManager::TextureHelper((m_dir.Path() / "missing").string(), callback, &seen));
}

// The byte-order rule end to end: a file's colours, read by FreeImage, reach the GPU copy and
// come back through the read-back unchanged.
TEST_F(Textures, FileColoursSurviveTheUploadAndReadBack)
{
    struct Case
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        unsigned bits;
        bool alpha;
    };
    // The formats differ in how many bytes a pixel has and whether a palette is involved, yet all
    // have to arrive as four bytes per pixel. Only the 32-bit PNG has its alpha compared.
    const Case cases[] = {
        {"rgb.png", FIF_PNG, 24, false},
        {"rgba.png", FIF_PNG, 32, true},
        {"bgrx.bmp", FIF_BMP, 32, false},
        {"palette.png", FIF_PNG, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = test::WritePicture(m_dir.Path() / c.name, c.format, 5, 3, c.bits, test::Pattern);
        // The reference is loaded separately and read pixel by pixel, so the expected colours do
        // not pass through the texture code being tested.
        const test::BitmapPtr reference = test::LoadPicture(path);
        auto* texture = static_cast<CTestTexture*>(Manager().GetOrCreateByFile(path.wstring(), TU_MIPMAP));
        ASSERT_TRUE(texture);
        texture->Touch();
        ASSERT_EQ(texture->Surfaces().size(), 1u);
        const test::CTestSurface& surface = texture->Surfaces().front();
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(texture->ReadBack(back));
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 5; ++x) {
                const RGBQUAD expected = test::ColourAt(reference.get(), x, y);
                // Rows follow each other without padding, four bytes per pixel: pixel (2, 1)
                // starts at (1 * 5 + 2) * 4 = 28.
                const std::uint8_t* gpu = &surface.rgba[(y * 5 + x) * 4];
                EXPECT_EQ(gpu[0], expected.rgbRed) << x << "," << y;
                EXPECT_EQ(gpu[1], expected.rgbGreen);
                EXPECT_EQ(gpu[2], expected.rgbBlue);
                // The read-back gives blue first while the surface has red first, so indices 0 and
                // 2 change places between the two sets of checks.
                const std::uint8_t* read = &back[(y * 5 + x) * 4];
                EXPECT_EQ(read[0], expected.rgbBlue);
                EXPECT_EQ(read[1], expected.rgbGreen);
                EXPECT_EQ(read[2], expected.rgbRed);
                if (c.alpha) {
                    EXPECT_EQ(gpu[3], expected.rgbReserved);
                }
            }
    }
}

TEST(TexturesOnRenderSystem4, FileColoursSurviveTheUploadAndReadBack)
{
    test::CTempDir dir;
    // With this render system the image itself already has red first in memory, unlike the images
    // of the other tests, which are blue first. The surface has to come out the same, so the
    // upload must go by the image's pixel format and not assume one order.
    test::CTestBackend backend(CRenderConfigManager::RS_ANGLE);
    const auto path = test::WritePicture(dir.Path() / "a.png", FIF_PNG, 3, 2, 32, test::Pattern);
    auto* texture =
        static_cast<CTestTexture*>(backend.Factory().TextureManager().GetOrCreateByFile(path.wstring(), TU_MIPMAP));
    ASSERT_TRUE(texture);
    const CImage& image = *texture->GetImageSource().front();
    EXPECT_EQ(image.Data()[0], test::Pattern(0, 0).rgbRed) << "red first in memory";
    texture->Touch();
    const std::uint8_t* gpu = texture->Surfaces().front().rgba.data();
    EXPECT_EQ(gpu[0], test::Pattern(0, 0).rgbRed);
    // Red and blue are both checked, since a swap of the two is the mistake a wrong byte order
    // would cause.
    EXPECT_EQ(gpu[2], test::Pattern(0, 0).rgbBlue);
    EXPECT_EQ(gpu[3], test::Pattern(0, 0).rgbReserved);
}

TEST_F(Textures, BackBufferCopyAndSaving)
{
    test::CTestSurface& back = m_backend.Factory().TextureManager().BackBuffer();
    back.width = 4;
    back.height = 3;
    back.rgba.resize(4 * 3 * 4);
    // There are 48 bytes and the largest value is 47 * 5 = 235, so nothing wraps and each byte
    // written here is unique. A copy from a wrong position cannot match by chance.
    for (std::size_t i = 0; i < back.rgba.size(); ++i)
        back.rgba[i] = std::uint8_t(i * 5);
    back.rgba[3] = 255;

    CTexture* texture = Manager().GetOrCreate(L"copy", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    ASSERT_EQ(texture->GetState(), CResource::STATE_CREATED);
    // The rectangle would reach to 2 + 4 = 6 in both directions, but the back buffer is 4 by 3.
    // The texture is generated before the copy fails, so its state moves on even though the call
    // answers false.
    EXPECT_FALSE(texture->LoadDataFromBackBuffer(nullptr, 2, 2, 4, 4)) << "beyond the back buffer";
    EXPECT_EQ(texture->GetState(), CResource::STATE_GENERATED);
    // Clearing the log here leaves the successful copy as its only entry, without the generation
    // and the failed attempt before it.
    m_backend.Log().Clear();
    ASSERT_TRUE(texture->LoadDataFromBackBuffer(nullptr, 1, 1, 2, 2));
    EXPECT_EQ(texture->GetState(), CResource::STATE_LOADED);
    // The copy counts as the load, so a later Touch must not replace it.
    EXPECT_FALSE(texture->IsReloadRequested());
    EXPECT_EQ(texture->GetSize(), 2u * 2 * 4);
    EXPECT_EQ(m_backend.Log().Calls(), (std::vector<std::string>{"CopyFromBackBuffer(copy,1,1,2,2)"}));

    // Without images, saving goes through the read-back.
    const auto saved = m_dir.Path() / "copy.png";
    ASSERT_TRUE(texture->SaveToFile(saved.wstring().c_str()));
    const test::BitmapPtr picture = test::LoadPicture(saved);
    RGBQUAD pixel;
    ASSERT_TRUE(FreeImage_GetPixelColor(picture.get(), 0, 0, &pixel));
    // The saved pixel (0, 0) is back buffer pixel (1, 1), the corner of the copied rectangle. It
    // starts at byte (1 * 4 + 1) * 4 = 20, so red, green and blue are 100, 105 and 110.
    const std::uint8_t* source = &back.rgba[(1 * 4 + 1) * 4];
    EXPECT_EQ(pixel.rgbRed, source[0]);
    EXPECT_EQ(pixel.rgbGreen, source[1]);
    EXPECT_EQ(pixel.rgbBlue, source[2]);
    const auto jpeg = m_dir.Path() / "copy.jpg";
    EXPECT_TRUE(texture->SaveToFile(jpeg.wstring().c_str())) << "a JPEG is written at 24 bits";
    // The file format is chosen from the extension, so an unknown one has to be refused.
    EXPECT_FALSE(texture->SaveToFile((m_dir.Path() / "copy.unknownformat").wstring().c_str()));

    CTexture* empty = Manager().GetOrCreate(L"empty", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    // This texture has neither an image nor loaded data, so there is nothing to read back; the
    // null path is refused as well.
    EXPECT_FALSE(empty->SaveToFile((m_dir.Path() / "empty.png").wstring().c_str()));
    EXPECT_FALSE(empty->SaveToFile(nullptr));

    // With images, the first image is saved.
    const CRefPtr<CImage> image(NewImage(3, 3));
    ASSERT_TRUE(empty->InitByImage(image));
    ASSERT_TRUE(empty->SaveToFile((m_dir.Path() / "image.bmp").wstring().c_str()));
    // The bitmap is a temporary that lives until the end of the full expression, long enough for
    // its width to be read.
    EXPECT_EQ(FreeImage_GetWidth(test::LoadPicture(m_dir.Path() / "image.bmp").get()), 3u);
}

TEST_F(Textures, ResourceStepsReachTheBackend)
{
    CTexture* texture = New(L"steps");
    const CRefPtr<CImage> image(NewImage(2, 2));
    texture->InitByImage(image);
    // The log is cleared after the image is attached, so it starts with the first Touch.
    m_backend.Log().Clear();
    texture->Touch();
    // The value is the one already set, but this setter requests a reload regardless. The second
    // Touch therefore unloads and loads again without generating the texture anew.
    texture->SetFormat(PF_R8G8B8A8);
    texture->Touch();
    Manager().UnloadAll();
    // The order is the contract with a backend: generate once, unload before each further load,
    // and unload before the final free.
    EXPECT_EQ(m_backend.Log().Calls(),
              (std::vector<std::string>{"GenerateTexture(steps)", "LoadTexture(steps,1)", "UnloadTexture(steps)",
                                        "LoadTexture(steps,1)", "UnloadTexture(steps)", "FreeTexture(steps)"}));
}

} // namespace
} // namespace kbe

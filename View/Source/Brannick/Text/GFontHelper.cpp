/*
 * Gives callers that hold a plain GFontBase what an SHX font has to offer: its glyph outlines and
 * its file bytes, copied out or written to disk either plain or through the crypto container. The
 * font arguments go through a dynamic_cast, so null or another font type makes the call return
 * false.
 */
#include <Brannick/GCryptoResource.h>
#include <Brannick/GFontHelper.h>
#include <Brannick/GShxFont.h>

#include <System/SystemPaths.h>

#include <fstream>

namespace kbe {

namespace {

const GShxFont* ShxWithImage(GFontBase* font)
{
    const GShxFont* shx = dynamic_cast<const GShxFont*>(font);
    return shx && !shx->FileImage().empty() ? shx : nullptr;
}

} // namespace

bool CFontHelper::GetShxGlyphVector(GFontBase* font, std::vector<int>& codes,
                                    std::vector<std::vector<CVec2<float>>>& glyphs)
{
    GShxFont* shx = dynamic_cast<GShxFont*>(font);
    return shx && shx->CollectGlyphs(codes, glyphs);
}

bool CFontHelper::GetShxStream(GFontBase* font, std::vector<char>& bytes)
{
    const GShxFont* shx = ShxWithImage(font);
    if (!shx)
        return false;
    bytes = shx->FileImage();
    return true;
}

bool CFontHelper::IsEncrypted(const std::wstring& path)
{
    return CryptoResourceReader().IsCryptoFile(path);
}

bool CFontHelper::SaveShxToFile(GFontBase* font, const std::wstring& path, int mode)
{
    const GShxFont* shx = ShxWithImage(font);
    if (!shx || (mode != 0 && mode != 1))
        return false;
    const std::vector<char>& image = shx->FileImage();
    // Mode 1 hands the image to the container writer; mode 0 goes on to write the same bytes
    // unchanged.
    if (mode == 1) {
        CryptoResourceWriter writer;
        return writer.SetData(image.data(), std::uint32_t(image.size())) && writer.Write(path);
    }
    std::ofstream out(System::ToNativePath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(image.data(), std::streamsize(image.size()));
    // Flushing before the stream state is read lets a late write error, such as a full disk, reach
    // the result.
    out.flush();
    return bool(out);
}

} // namespace kbe

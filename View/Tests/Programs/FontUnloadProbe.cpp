// Holds a TrueType font in a static owner made before the first font, as the font engine
// singleton is, so that the font is deleted after FreeType's own unload step. Prints "loaded"
// once the font is up; exits 0 unless the unload goes wrong (the sanitizers report that).
// Argument: the font file.

#include <Brannick/GFreeTypeFont.h>

#include <Orvell/GStdStringTrans.h>

#include <cstdio>
#include <memory>

namespace {

struct CFontOwner
{
    std::unique_ptr<kbe::GFreeTypeFont> font;
};

CFontOwner& Owner()
{
    static CFontOwner owner;
    return owner;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    CFontOwner& owner = Owner();
    owner.font = std::make_unique<kbe::GFreeTypeFont>(kbe::GStdStringTrans::Utf8ToUnicode(argv[1]).c_str());
    if (owner.font->IsError() || !owner.font->GenerateGeometries(L'A'))
        return 1;
    std::printf("loaded\n");
    return 0;
}

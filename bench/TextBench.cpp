// Text with the default font (DejaVu Sans): building the glyph list of a 64-character line,
// laying it out as triangles, as outline segments, in an input box with wrapping, and as
// atlas quads, and the text caches answering a glyph record and a state set.

#include "Support/TestBackend.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GTexture.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

const wchar_t* const c_line = L"The quick brown fox jumps over the lazy dog, 0123456789 times. ABC";

// The null font stands for the default font.
GText MakeText()
{
    return GText(nullptr, CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), 10.0f, c_line);
}

/// Every glyph already built by the font, so that the figures are the text's own work.
void WarmUp(EnTextPrimitiveType type)
{
    // The text and its output are thrown away; what stays is the glyphs the font has built for
    // this primitive type. The type must therefore be the one the timed loop will ask for.
    GText text = MakeText();
    text.SetTextPrimitiveType(type);
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned int> indices;
    EnPrimitiveType kind = OT_TRIANGLE_LIST;
    text.TessellateText(vertices, indices, kind);
}

// Makes the glyph list step callable from outside, so that it can be timed without the
// tessellation that follows it.
class CBuiltText : public GText
{
public:
    CBuiltText() : GText(MakeText()) { }
    using GText::GenerateTextCeometriesInfo;
};

void TextGlyphList(benchmark::State& state)
{
    WarmUp(TEXT_PRIMITIVE_TRIANGLES);
    CBuiltText text;
    for (auto _ : state) {
        // Setting the content is inside the loop, so its cost is part of the figure.
        text.SetContent(c_line);
        benchmark::DoNotOptimize(text.GenerateTextCeometriesInfo());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
}

void TextLayout(benchmark::State& state)
{
    // The argument is the enum value itself, as registered at the end of the file.
    const auto type = EnTextPrimitiveType(state.range(0));
    WarmUp(type);
    GText text = MakeText();
    text.SetTextPrimitiveType(type);
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned int> indices;
    EnPrimitiveType kind = OT_TRIANGLE_LIST;
    for (auto _ : state) {
        // clear keeps the capacity, so later iterations need not grow the vectors from nothing.
        vertices.clear();
        indices.clear();
        benchmark::DoNotOptimize(text.TessellateText(vertices, indices, kind));
    }
    // The vectors were cleared in each iteration, so this is the count of the last layout and not
    // a sum.
    state.counters["vertices"] = double(vertices.size());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
}

void TextInputBox(benchmark::State& state)
{
    WarmUp(TEXT_PRIMITIVE_TRIANGLES);
    GText text = MakeText();
    // The width gives HL_WRAP a box to wrap the line in.
    text.SetInputBoxWidth(120.0f);
    text.SetHorizontalLayout(HL_WRAP);
    text.SetContentHorizontalAlginment(CHA_SPREAD);
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned int> indices;
    EnPrimitiveType kind = OT_TRIANGLE_LIST;
    for (auto _ : state) {
        vertices.clear();
        indices.clear();
        benchmark::DoNotOptimize(text.TypesetTextInRectangle(vertices, indices, kind));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
}

void TextAtlasQuads(benchmark::State& state)
{
    // Declared before the text, so it outlives it, and the fonts are deleted at the end while it
    // is still there.
    test::CTestBackend backend;
    GText text = MakeText();
    for (auto _ : state) {
        // The result vectors are made anew in each iteration, so their allocation and release are
        // timed too, unlike in TextLayout.
        std::vector<std::vector<CVec3<float>>> positions;
        std::vector<std::vector<CVec2<float>>> texCoords;
        std::vector<CRefPtr<CTexture>> pages;
        benchmark::DoNotOptimize(text.TessellateTexText(positions, texCoords, pages));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
    GFontEngine::GetInstance()->DeleteAllFontsExceptDefault(); // its pages are the backend's
}

void TextCacheLookups(benchmark::State& state)
{
    test::CTestBackend backend;
    // A null name answers the default font. Its path, taken once outside the loop, goes with the
    // character into each glyph lookup.
    const std::wstring path = GFontEngine::GetInstance()->GetFont(static_cast<const wchar_t*>(nullptr))->FullPath();
    CTextGeometryManager& geometry = CTextGeometryManager::GetInstance();
    CTextStateSetManager& stateSets = CTextStateSetManager::GetInstance();
    // Creates the records beforehand, so the timed loop finds them in the cache. A character that
    // comes again in the line, such as the space, meets its record already here.
    for (const wchar_t* c = c_line; *c; ++c)
        geometry.GetOrCreateTextGeometry(*c, path);
    for (auto _ : state)
        for (const wchar_t* c = c_line; *c; ++c) {
            // The state set is looked up by the record's page, so the glyph lookup has to come
            // first.
            CTextGeometryManager::GeomData* record = geometry.GetOrCreateTextGeometry(*c, path);
            benchmark::DoNotOptimize(stateSets.GetOrCreateTextStateSet(record->page, true, 0xFFFFFFFFu, false));
        }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
    // Cleared in the reverse of the order they were made: state sets use the records' pages, and
    // the records come from the fonts. All of it happens before the backend is destroyed.
    stateSets.RemoveAll();
    geometry.RemoveAll();
    GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
}

BENCHMARK(TextGlyphList);
BENCHMARK(TextLayout)->Arg(TEXT_PRIMITIVE_TRIANGLES)->Arg(TEXT_PRIMITIVE_LINES);
BENCHMARK(TextInputBox);
BENCHMARK(TextAtlasQuads);
BENCHMARK(TextCacheLookups);

} // namespace
} // namespace kbe

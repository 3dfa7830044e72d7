// SHX fonts: loading a font of the 95 printable ASCII shapes (strokes, octant and bulge arcs
// and a shared subshape, as a stroke font has them), building all its glyphs on first use,
// and the font engine answering a held font by its path.

#include "Support/ShxBuilder.h"
#include "Support/TempDir.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GShxFont.h>

#include <Orvell/GStdStringTrans.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace kbe {
namespace {

// A serif stroke as subshape 1, then a letter of lines, an octant arc and a bulge arc.
const std::vector<std::uint8_t> c_letter = {7, 1, 0x14, 0x23, 10, 2, 0x12, 0x8C, 12, 3, 0, 60, 2, 0x40, 1, 0x1C, 0};

class CFontFiles
{
public:
    CFontFiles()
    {
        test::CShxBuilder builder(0);
        builder.Shape(1, "serif", {0x18, 0x10, 0x18, 0});
        for (std::uint32_t c = 32; c < 127; ++c)
            builder.Shape(c, std::string(1, char(c)), c_letter);
        m_path = GStdStringTrans::Utf8ToUnicode(m_dir.WriteFile("ascii.shx", builder.Build()).string());
    }
    const std::wstring& Path() const { return m_path; }
    std::wstring Copy(int index) const
    {
        const std::string name = "copy" + std::to_string(index) + ".shx";
        std::filesystem::copy_file(GStdStringTrans::UnicodeToUtf8(m_path), m_dir.Path() / name,
                                   std::filesystem::copy_options::overwrite_existing);
        return GStdStringTrans::Utf8ToUnicode((m_dir.Path() / name).string());
    }

private:
    test::CTempDir m_dir;
    std::wstring m_path;
};

const CFontFiles& Files()
{
    static const CFontFiles files;
    return files;
}

void BM_ShxLoad(benchmark::State& state)
{
    for (auto _ : state) {
        GShxFont font(Files().Path().c_str());
        benchmark::DoNotOptimize(font.IsError());
    }
}

void BM_ShxGlyphBuild(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto font = std::make_unique<GShxFont>(Files().Path().c_str());
        state.ResumeTiming();
        for (wchar_t c = 32; c < 127; ++c)
            benchmark::DoNotOptimize(font->GenerateGeometries(c));
        state.PauseTiming();
        font.reset();
        state.ResumeTiming();
    }
    state.counters["glyphs/s"] = benchmark::Counter(95.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ShxCachedGlyph(benchmark::State& state)
{
    GShxFont font(Files().Path().c_str());
    for (wchar_t c = 32; c < 127; ++c)
        font.GenerateGeometries(c);
    wchar_t c = 32;
    for (auto _ : state) {
        benchmark::DoNotOptimize(font.GenerateGeometries(c));
        c = c == 126 ? 32 : c + 1;
    }
}

// The engine walks its list by path: the cost of a lookup among as many fonts.
void BM_EngineGetFontByPath(benchmark::State& state)
{
    GFontEngine& engine = *GFontEngine::GetInstance();
    engine.DeleteAllFontsExceptDefault();
    std::wstring last;
    for (int i = 0; i < state.range(0); ++i)
        engine.GetFont((last = Files().Copy(i)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.GetFont(last.c_str()));
    engine.DeleteAllFontsExceptDefault();
}

BENCHMARK(BM_ShxLoad);
BENCHMARK(BM_ShxGlyphBuild);
BENCHMARK(BM_ShxCachedGlyph);
BENCHMARK(BM_EngineGetFontByPath)->Arg(1)->Arg(16)->Arg(256);

} // namespace
} // namespace kbe

BENCHMARK_MAIN();

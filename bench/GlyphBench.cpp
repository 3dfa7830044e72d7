// Glyph building of a TrueType font (DejaVu Sans, found at configure time): loading the
// font, building the 95 printable ASCII glyphs as triangles or as outline loops, and placing
// them in atlas pages through the recording backend. Each glyph is built once per font, so
// these are first-use costs of a text.

#include "Support/TestBackend.h"

#include <Brannick/GFreeTypeFont.h>

#include <Orvell/GStdStringTrans.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace kbe {
namespace {

const std::wstring& FontPath()
{
    static const std::wstring path = GStdStringTrans::Utf8ToUnicode(BRANNICK_TEST_FONT_SANS);
    return path;
}

bool FontMissing(benchmark::State& state)
{
    if (!FontPath().empty())
        return false;
    state.SkipWithError("DejaVu Sans is not installed (scripts/install-deps.sh)");
    return true;
}

void BM_FontLoad(benchmark::State& state)
{
    if (FontMissing(state))
        return;
    for (auto _ : state) {
        GFreeTypeFont font(FontPath().c_str());
        benchmark::DoNotOptimize(font.IsError());
    }
}

void BM_GlyphBuild(benchmark::State& state)
{
    if (FontMissing(state))
        return;
    const auto type = EnTextPrimitiveType(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto font = std::make_unique<GFreeTypeFont>(FontPath().c_str());
        font->SetTextPrimitiveType(type);
        state.ResumeTiming();
        for (wchar_t c = 32; c < 127; ++c)
            benchmark::DoNotOptimize(font->GenerateGeometries(c));
        state.PauseTiming();
        font.reset();
        state.ResumeTiming();
    }
    state.counters["glyphs/s"] = benchmark::Counter(95.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AtlasPlace(benchmark::State& state)
{
    if (FontMissing(state))
        return;
    test::CTestBackend backend;
    for (auto _ : state) {
        state.PauseTiming();
        auto font = std::make_unique<GFreeTypeFont>(FontPath().c_str());
        state.ResumeTiming();
        CStateSet* stateSet = nullptr;
        for (wchar_t c = 32; c < 127; ++c)
            benchmark::DoNotOptimize(font->GetGlyphTexCoords(c, stateSet));
        state.PauseTiming();
        font.reset();
        state.ResumeTiming();
    }
    state.counters["glyphs/s"] = benchmark::Counter(95.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FontLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphBuild)->Arg(TEXT_PRIMITIVE_TRIANGLES)->Arg(TEXT_PRIMITIVE_LINES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasPlace)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe

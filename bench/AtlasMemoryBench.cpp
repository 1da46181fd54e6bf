// Glyph-atlas memory of ten terminal views: every view owns a grayscale and
// a colour atlas, each with a CPU copy beside its texture. Counters give the
// bytes held by all ten views (CPU copies plus texture bytes) for a typical
// working set and for the worst case, where each atlas has grown to its cap.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Ansiloom/Render/GlyphAtlas.h"

using namespace ansiloom::render;

namespace {

constexpr int viewCount = 10;

struct View {
    std::unique_ptr<GlyphAtlas> gray, color;
};

// Places `count` glyphs of w x h until the atlas would reset.
void fill(GlyphAtlas& atlas, int w, int h, int count) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 255);
    for (int i = 0; i < count; ++i) {
        auto region = atlas.ensureRegion(w, h);
        if (!region || atlas.didReset()) break;
        atlas.write(*region, pixels, w, h);
    }
}

void run(benchmark::State& state, int grayMax, int colorMax, bool worstCase, int colorStart = 256) {
    for (auto _ : state) {
        FakeTextureBackend backend;
        backend.recordUploads = false;
        std::vector<View> views;
        for (int v = 0; v < viewCount; ++v) {
            View view{GlyphAtlas::make(backend, 1024, grayMax, GlyphAtlasFormat::grayscale),
                      GlyphAtlas::make(backend, colorStart, colorMax, GlyphAtlasFormat::bgra)};
            if (worstCase) {
                // Large glyphs until each atlas reaches its maximum side.
                fill(*view.gray, 126, 126, 1 << 20);
                fill(*view.color, 126, 126, 1 << 20);
            } else {
                // A screen of text in four faces and a few dozen emoji.
                fill(*view.gray, 9, 18, 4 * 190);
                fill(*view.color, 36, 36, 40);
            }
            views.push_back(std::move(view));
        }
        std::size_t cpu = 0;
        for (const View& v : views) cpu += v.gray->data().size() + v.color->data().size();
        state.counters["cpuMiB"] = static_cast<double>(cpu) / (1 << 20);
        state.counters["textureMiB"] = static_cast<double>(backend.liveTextureBytes()) / (1 << 20);
        state.counters["totalMiB"] = static_cast<double>(cpu + backend.liveTextureBytes()) / (1 << 20);
    }
}

void AtlasMemoryTypical(benchmark::State& state) {
    run(state, GlyphAtlas::defaultMaxGrayscale, GlyphAtlas::defaultMaxBgra, false);
}
// The colour atlas starting at 1024 like the grayscale one, for comparison.
void AtlasMemoryTypicalColorAt1024(benchmark::State& state) {
    run(state, GlyphAtlas::defaultMaxGrayscale, GlyphAtlas::defaultMaxBgra, false, 1024);
}
void AtlasMemoryWorstCase(benchmark::State& state) {
    run(state, GlyphAtlas::defaultMaxGrayscale, GlyphAtlas::defaultMaxBgra, true);
}
// The caps a GPU would allow (8192 grayscale, 4096 colour), for comparison.
void AtlasMemoryWorstCaseDeviceCaps(benchmark::State& state) { run(state, 8192, 4096, true); }

}  // namespace

BENCHMARK(AtlasMemoryTypical)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AtlasMemoryTypicalColorAt1024)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AtlasMemoryWorstCase)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AtlasMemoryWorstCaseDeviceCaps)->Unit(benchmark::kMillisecond)->Iterations(1);

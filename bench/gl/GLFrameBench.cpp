// Where a GL frame's time goes: capturing the terminal under the host lock,
// the draw-data pass, encoding into GL, and waiting for the GPU to finish.
// One line of output changes per frame, as when a program prints steadily.
// Needs an X server with GL; without a display it runs itself under
// xvfb-run.

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Ansiloom/Render/GLTerminalRenderer.h"
#include "Ansiloom/View/QtMainQueue.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewRenderSource.h"

using namespace ansiloom;
using namespace ansiloom::render;
using ansiloom::view::TerminalView;
using ansiloom::view::TerminalViewRenderSource;
using Clock = std::chrono::steady_clock;

namespace {

// Times the stages of a frame by clock readings between them, summed per stage and reported as
// averages in microseconds. The frames are drawn into a texture of the view's size, so no window
// is shown. Each iteration feeds a line to the view, captures once on its own, then builds,
// encodes and finishes a frame. main has to provide a display, the application and the main queue
// before the benchmarks run.
double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void frameSplit(benchmark::State& state) {
    const bool aggregated = state.range(0) == 1;
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    TerminalView::Options options;
    options.hostMode = TerminalHost::Mode::inlineMain;
    TerminalView view(nullptr, options);
    const QSizeF cell = view.cellDimension().value_or(QSizeF(8, 16));
    const int cols = 160, rows = 50;
    // Rounded up so that a fractional cell size still leaves room for the whole grid; with the 8 x
    // 16 fallback the view is 1280 x 800. The grid itself is set explicitly below.
    view.resize(static_cast<int>(std::ceil(cell.width() * cols)), static_cast<int>(std::ceil(cell.height() * rows)));
    view.resizeTerminal(cols, rows);
    TerminalViewRenderSource source(view);
    source.setBufferingMode(aggregated ? BufferingMode::perFrameAggregated : BufferingMode::perRowPersistent);
    GLTerminalRenderer renderer(context, &source);
    auto& gl = renderer.functions();
    GLuint texture = 0, framebuffer = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The null pointer allocates the storage without uploading pixels.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, view.width(), view.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const FrameTarget target{framebuffer, view.width(), view.height()};
    // A full screen of coloured text to start from.
    std::string fill;
    for (int r = 0; r < rows; ++r)
        fill += "\x1b[3" + std::to_string(r % 8) + "mline " + std::to_string(r) + " " + std::string(140, 'a' + r % 26) +
                "\x1b[0m\r\n";
    view.feed(fill);
    qApp->processEvents();
    // Builds one frame outside the timing, so the first full screen is not counted in the
    // averages.
    renderer.buildDrawData(1);

    double capture = 0, pass = 0, encode = 0, gpu = 0;
    int n = 0;
    const QColor bg = view.nativeBackgroundColor();
    for (auto _ : state) {
        // Feeding comes before t0 and is in none of the four counters, though it is part of the
        // time the benchmark library reports. That time also holds the extra capture, so the
        // counters are what to compare.
        view.feed("\x1b[33mtick " + std::to_string(n) + " " + std::string(100, 'x') + "\x1b[0m\r\n");
        const auto t0 = Clock::now();
        {
            // The capture alone (the pass below captures again).
            auto input = renderer.builder()->captureFrameInput(false);
            benchmark::DoNotOptimize(input);
        }
        const auto t1 = Clock::now();
        // This span includes a second capture; pass_us minus capture_us roughly gives the pass
        // without it.
        auto data = renderer.buildDrawData(1);
        const auto t2 = Clock::now();
        // A frame without draw data adds to no sum, and n stays as it is, so the averages cover
        // only frames that went through all the stages.
        if (!data) continue;
        renderer.encode(*data, {&renderer.builder()->grayscaleAtlas(), &renderer.builder()->colorAtlas(),
                                colorToSIMD(bg), false},
                        target);
        const auto t3 = Clock::now();
        renderer.finish();
        const auto t4 = Clock::now();
        capture += microseconds(t1 - t0);
        pass += microseconds(t2 - t1);
        encode += microseconds(t3 - t2);
        // Waiting for the GPU after encoding; the timer query is not
        // trustworthy on every driver (software rasterisers).
        gpu += microseconds(t4 - t3);
        ++n;
    }
    if (n > 0) {
        state.counters["capture_us"] = capture / n;
        state.counters["pass_us"] = pass / n;
        state.counters["encode_us"] = encode / n;
        state.counters["gpu_us"] = gpu / n;
    }
    // The context is still current here, as deleting GL objects requires; it is destroyed only
    // when the function returns.
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteTextures(1, &texture);
}

}  // namespace

// Argument 0 runs with perRowPersistent buffers, 1 with perFrameAggregated.
BENCHMARK(frameSplit)->ArgName("aggregated")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The variable set here is inherited by the program started under xvfb-run. If that one finds
    // no display either, it goes on instead of starting itself again without end.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("TARNWICK_GL_BENCH_XVFB")) {
        qputenv("TARNWICK_GL_BENCH_XVFB", "1");
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
        // argv[0] goes in too, as the command xvfb-run is to start, followed by the original
        // arguments; execvp needs the closing null.
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        // Reached only if execvp failed, since on success it does not return.
        std::perror("xvfb-run");
        return 1;
    }
    // Has to be set before QApplication is constructed, which picks the platform plugin; it
    // replaces a value from the environment.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ansiloom::view::QtMainQueue::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Uninstalls the queue while app still exists; app is destroyed on return.
    ansiloom::MainQueue::install(nullptr);
    return 0;
}

// A pane thumbnail of a 160 x 50 screen, with and without a parser that
// holds the terminal's lock in slices (as a flood of output does): drawn
// from a copy of the rows, the way a render-thread pane's thumbnail is, or
// read under the lock and drawn by the view, the way any other pane's is.
// The copy never waits for a slice to end. Offscreen.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "Ansiloom/View/QtMainQueue.h"
#include "Ansiloom/View/TerminalThumbnail.h"
#include "Ansiloom/View/TerminalView.h"

using namespace ansiloom;
using ansiloom::view::TerminalThumbnail;
using ansiloom::view::TerminalView;

namespace {

constexpr int screenCols = 160, screenRows = 50;

// Coloured text on every row, as an agent's screen is.
void fill(TerminalView& view) {
    std::string bytes;
    for (int row = 0; row < screenRows; ++row) {
        bytes += "\x1b[3" + std::to_string(row % 8) + "m";
        for (int col = 0; col < screenCols - 1; ++col) bytes += static_cast<char>('a' + (row + col) % 26);
        bytes += "\x1b[0m";
        if (row + 1 < screenRows) bytes += "\r\n";
    }
    view.feed(bytes);
    qApp->processEvents();
}

// What the render thread publishes after a frame, made here under the lock.
render::ThumbnailRows copyRows(TerminalView& view) {
    return view.withTerminalState([&] {
        Terminal& terminal = view.getTerminal();
        Buffer& buffer = terminal.buffer();
        render::ThumbnailRows rows;
        rows.cols = buffer.cols();
        rows.yDisp = buffer.yDisp();
        for (int row = 0; row < terminal.rows(); ++row) {
            const BufferLine& line = buffer.lines()[buffer.yDisp() + row];
            rows.cells.push_back(resolveRenderCells(terminal, line, buffer.cols()));
            rows.modes.push_back(line.renderMode());
        }
        const auto palette = terminal.ansiColors();
        rows.palette.assign(palette.begin(), palette.end());
        return rows;
    });
}

// Holds the lock `slice` at a time with a short gap between, until destroyed.
class BusyParser {
public:
    BusyParser(HostLock& lock, std::chrono::microseconds slice) : lock_(lock) {
        if (slice.count() == 0) return;
        thread_ = std::thread([this, slice] {
            while (!stop_.load()) {
                lock_.lock();
                std::this_thread::sleep_for(slice);
                lock_.unlock();
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~BusyParser() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    HostLock& lock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void thumbnail(benchmark::State& state) {
    const bool fromCopy = state.range(0) == 1;
    TerminalView::Options options;
    options.hostMode = TerminalHost::Mode::inlineMain;
    TerminalView view(nullptr, options);
    const QSizeF cell = view.cellDimension().value_or(QSizeF(8, 16));
    view.resize(static_cast<int>(std::ceil(cell.width() * screenCols)),
                static_cast<int>(std::ceil(cell.height() * screenRows)));
    view.resizeTerminal(screenCols, screenRows);
    fill(view);
    const render::ThumbnailRows published = copyRows(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // The view's own first paint draws everything; later ones only what changed.
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    BusyParser parser(view.host().stateLock(), std::chrono::microseconds(state.range(1)));
    for (auto _ : state) {
        if (fromCopy) {
            // Copied out of the published slot, then drawn.
            const TerminalThumbnail copy(view, published);
            QPainter painter(&image);
            copy.draw(painter, view.rect());
        } else {
            // The band of rows is read under the lock before the view draws.
            benchmark::DoNotOptimize(view.withTerminalState([&] { return view.getTerminal().rows(); }));
            view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

}  // namespace

BENCHMARK(thumbnail)
    ->ArgNames({"fromCopy", "sliceUs"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 8000})
    ->Args({1, 8000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ansiloom::view::QtMainQueue::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ansiloom::MainQueue::install(nullptr);
    return 0;
}

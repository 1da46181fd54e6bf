// Pictures in the view: cutting a picture into strips one cell row high as
// it is placed, and the picture passes of one QPainter frame (kitty strips
// below and above the text, plain strips, placeholder cells). Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Terminal/Base64.h"
#include "Ansiloom/Terminal/RecordingDelegate.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/ImageDrawing.h"
#include "Ansiloom/View/InlineImages.h"
#include "Ansiloom/View/PictureCache.h"
#include "Ansiloom/View/QtMainQueue.h"
#include "Ansiloom/View/TerminalView.h"

using namespace ansiloom;
using ansiloom::view::TerminalView;

namespace {

constexpr int viewCols = 120;
constexpr int viewRows = 40;

// A picture with something in every pixel, so no pass can skip empty areas.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        auto* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[4 * x] = std::uint8_t(x);
            line[4 * x + 1] = std::uint8_t(y);
            line[4 * x + 2] = std::uint8_t(x + y);
            line[4 * x + 3] = 255;
        }
    }
    return image;
}

// ---- Cutting ----------------------------------------------------------------

// Places a width x height picture in a 120 x 40 terminal with 9 x 18 cells;
// range(2) is the device scale. At its natural size (range(3) 0), or as a
// bitmap arrives from a program, no wider than the view (1): then every band
// is scaled. The screen scrolls and the scrollback is short, so old strips
// are freed as new ones come.
void cutPicture(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const double scale = static_cast<double>(state.range(2));
    const bool fitView = state.range(3) == 1;
    const QImage picture = gradient(width, height);
    UICacheSnapshot cache;
    cache.cellWidth = 9;
    cache.cellHeight = 18;
    cache.backingScale = scale;
    cache.viewWidth = viewCols * cache.cellWidth;
    cache.viewHeight = viewRows * cache.cellHeight;
    RecordingDelegate delegate;
    TerminalOptions options;
    options.cols = viewCols;
    options.rows = viewRows;
    options.scrollback = 10;
    Terminal terminal(&delegate, options);
    const ImageSizeRequest widthRequest =
        fitView ? bitmapWidthRequest(cache.viewWidth, width, cache.backingScale) : ImageSizeRequest{};
    const auto geometry =
        computeImagePlacement(view::placementRequest(cache, picture.size(), widthRequest, {}, true), false);
    const std::span<const std::uint8_t> rgba(picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()));
    if (!geometry) {
        state.SkipWithError("no placement");
        return;
    }
    for (auto _ : state) {
        if (fitView)
            view::createImageFromBitmap(terminal, cache, rgba, width, height);
        else
            view::insertImage(terminal, cache, picture, {}, {}, true, KittyPlacementImage::Kind::sixel);
        terminal.buffer().setX(0);
    }
    // The row above the cursor holds the last strip.
    const BufferLine* last = terminal.getLine(terminal.buffer().y() - 1);
    if (!last || !last->images() || last->images()->empty()) state.SkipWithError("no strips were attached");
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
    state.counters["strips"] = geometry->rows;
}

// ---- Drawing ----------------------------------------------------------------

std::string kittyRgba(const QImage& image, const std::string& keys) {
    const auto* bits = image.constBits();
    const std::vector<std::uint8_t> bytes(bits, bits + image.sizeInBytes());
    return "\x1b_Ga=T,f=32,s=" + std::to_string(image.width()) + ",v=" + std::to_string(image.height()) + "," + keys +
           ",q=2;" + encodeBase64(bytes) + "\x1b\\";
}

std::string kittyPng(const QImage& image, const std::string& keys) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::vector<std::uint8_t> bytes(png.begin(), png.end());
    return "\x1b_Ga=T,f=100," + keys + ",q=2;" + encodeBase64(bytes) + "\x1b\\";
}

// 64 x 48 pixels of one colour.
std::string sixel(int colour) {
    std::string s = "\x1bPq#1;2;" + std::to_string(colour % 100) + ";50;" + std::to_string(100 - colour % 100);
    for (int band = 0; band < 8; ++band) s += "#1!64~-";
    return s + "\x1b\\";
}

std::string screenOfText() {
    std::string s = "\x1b[H";
    for (int r = 0; r < viewRows; ++r) {
        s += "\x1b[3" + std::to_string(1 + r % 7) + "m" + std::string(100, char('a' + r % 26)) + "\x1b[m";
        if (r + 1 < viewRows) s += "\r\n";
    }
    return s;
}

// The placeholder diacritics of rows and columns 0-39.
const char32_t placeholderDiacritics[] = {
    0x0305, 0x030D, 0x030E, 0x0310, 0x0312, 0x033D, 0x033E, 0x033F, 0x0346, 0x034A, 0x034B, 0x034C, 0x0350, 0x0351,
    0x0352, 0x0357, 0x035B, 0x0363, 0x0364, 0x0365, 0x0366, 0x0367, 0x0368, 0x0369, 0x036A, 0x036B, 0x036C, 0x036D,
    0x036E, 0x036F, 0x0483, 0x0484, 0x0485, 0x0486, 0x0487, 0x0592, 0x0593, 0x0594, 0x0595, 0x0597,
};

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Image 7 shown through a 40 x 10 block of placeholder cells from row 5,
// column 10: each row names its row and first column, the rest continue.
std::string placeholderBlock() {
    std::string s;
    for (int r = 0; r < 10; ++r) {
        s += "\x1b[" + std::to_string(6 + r) + ";11H\x1b[38;5;7m";
        s += utf8(0x10EEEE) + utf8(placeholderDiacritics[r]) + utf8(placeholderDiacritics[0]);
        for (int c = 1; c < 40; ++c) s += utf8(0x10EEEE);
        s += "\x1b[m";
    }
    return s;
}

// The cells the row builder finds in that block.
std::vector<std::vector<render::KittyPlaceholderCell>> placeholderCells() {
    std::vector<std::vector<render::KittyPlaceholderCell>> rows(viewRows);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 40; ++c) rows[5 + r].push_back({10 + c, 7, 0, r, c});
    return rows;
}

enum Scene { textOnly, kittyUnderText, sixels, placeholderRgba, placeholderPng };

std::string sceneBytes(Scene scene) {
    const QImage picture = gradient(480, 320);
    switch (scene) {
        case textOnly: return screenOfText();
        case kittyUnderText:
            // Stretched over the whole view below the text; the cursor stays.
            return "\x1b[H" + kittyRgba(picture, "c=120,r=40,z=-1,C=1") + screenOfText();
        case sixels: {
            std::string s = screenOfText();
            for (int i = 0; i < 20; ++i)
                s += "\x1b[" + std::to_string(1 + (i / 5) * 10) + ";" + std::to_string(1 + (i % 5) * 24) + "H" +
                     sixel(i * 5);
            return s;
        }
        case placeholderRgba: return screenOfText() + kittyRgba(picture, "U=1,i=7,c=40,r=10") + placeholderBlock();
        case placeholderPng: return screenOfText() + kittyPng(picture, "U=1,i=7,c=40,r=10") + placeholderBlock();
    }
    return {};
}

struct Stage {
    explicit Stage(Scene scene) : view(nullptr, options()) {
        cell = view.cellDimension().value_or(QSizeF(8, 16));
        view.resize(static_cast<int>(std::ceil(cell.width() * viewCols)),
                    static_cast<int>(std::ceil(cell.height() * viewRows)));
        view.resizeTerminal(viewCols, viewRows);
        view.feed(sceneBytes(scene));
        for (int i = 0; i < 20; ++i) qApp->processEvents();
        frame = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        if (scene == placeholderRgba || scene == placeholderPng) placeholders = placeholderCells();
    }
    static TerminalView::Options options() {
        TerminalView::Options o;
        o.hostMode = TerminalHost::Mode::inlineMain;
        return o;
    }
    // Strips on the visible lines; nothing means the scene did not come out.
    int visibleStrips() {
        return view.withTerminalState([&] {
            Terminal& t = view.getTerminal();
            int n = 0;
            for (int row = 0; row < viewRows; ++row)
                if (const BufferLine* line = t.getLine(row); line && line->images()) n += int(line->images()->size());
            return n;
        });
    }

    bool placed(Scene scene) {
        if (scene == textOnly) return true;
        if (scene == placeholderRgba || scene == placeholderPng)
            return view.withTerminalState(
                [&] { return !view::PlaceholderFrame(view.getTerminal(), pictures).empty(); });
        return visibleStrips() > 0;
    }

    TerminalView view;
    QSizeF cell;
    QImage frame;
    std::vector<std::vector<render::KittyPlaceholderCell>> placeholders;
    // Kept across frames, as the view keeps its own.
    view::PictureCache pictures;
};

// The picture passes alone, row by row as the QPainter frame runs them, on
// consecutive frames; with `firstFrame` every frame finds no placeholder
// picture decoded yet.
void imagePasses(benchmark::State& state, Scene scene, bool firstFrame = false) {
    Stage stage(scene);
    state.counters["strips"] = stage.visibleStrips();
    if (!stage.placed(scene)) {
        state.SkipWithError("the pictures were not placed");
        return;
    }
    const double scale = stage.view.devicePixelRatioF();
    const std::int64_t stripBytes = stage.view.withTerminalState([&] {
        std::int64_t bytes = 0;
        for (int row = 0; row < viewRows; ++row)
            if (const BufferLine* line = stage.view.getTerminal().getLine(row); line && line->images())
                for (const auto& image : *line->images())
                    if (const auto* strip = dynamic_cast<const render::RenderableImage*>(image.get()))
                        bytes += strip->image.sizeInBytes();
        return bytes;
    });
    for (auto _ : state) {
        QPainter painter(&stage.frame);
        stage.view.withTerminalState([&] {
            Terminal& t = stage.view.getTerminal();
            if (firstFrame) stage.pictures.clear();
            view::PlaceholderFrame placeholders(t, stage.pictures);
            for (int row = 0; row < viewRows; ++row) {
                const BufferLine* line = t.getLine(row);
                if (!line) continue;
                const double y = stage.cell.height() * row;
                const view::RowImages images = view::sortRowImages(line->images());
                view::drawStrips(painter, images.below, stage.cell, y, scale);
                if (!placeholders.empty() && !stage.placeholders.empty() && !stage.placeholders[row].empty())
                    placeholders.draw(painter, stage.placeholders[row], stage.cell, y, scale);
                view::drawStrips(painter, images.above, stage.cell, y, scale);
                view::drawStrips(painter, images.plain, stage.cell, y, scale);
            }
        });
        painter.end();
        benchmark::DoNotOptimize(stage.frame.constBits());
    }
    // A point each scene covers with a picture: a pass that found nothing to draw would be fast and wrong.
    const QPointF inside = scene == sixels ? QPointF(stage.cell.width(), stage.cell.height())
                                           : QPointF(stage.cell.width() * 20, stage.cell.height() * 10);
    if (scene != textOnly && stage.frame.pixelColor(inside.toPoint()).alpha() != 255)
        state.SkipWithError("no picture was drawn");
    if (stripBytes > 0) state.SetBytesProcessed(state.iterations() * stripBytes);
    state.counters["cell_w"] = stage.cell.width();
    state.counters["cell_h"] = stage.cell.height();
}

// The whole QPainter frame of the view (backgrounds, text, pictures).
void wholeFrame(benchmark::State& state, Scene scene) {
    Stage stage(scene);
    state.counters["strips"] = stage.visibleStrips();
    if (!stage.placed(scene)) {
        state.SkipWithError("the pictures were not placed");
        return;
    }
    for (auto _ : state) {
        stage.view.render(&stage.frame);
        benchmark::DoNotOptimize(stage.frame.constBits());
    }
}

// A typed key's repaint: the view asks for the caret's row and the one below
// it once the echo is in, and paints them from its kept picture.
void echoRows(benchmark::State& state) {
    Stage stage(textOnly);
    stage.view.render(&stage.frame);
    const QRegion rows(0, 0, stage.view.width(), static_cast<int>(std::ceil(2 * stage.cell.height())));
    for (auto _ : state) {
        stage.view.render(&stage.frame, QPoint(), rows);
        benchmark::DoNotOptimize(stage.frame.constBits());
    }
}

// One full-width strip drawn as the strip pass draws it, by the strip's pixel
// format and whether its target rectangle matches its pixel size.
void stripDraw(benchmark::State& state) {
    const bool premultiplied = state.range(0) == 1;
    const bool exact = state.range(1) == 1;
    QImage strip = gradient(863, 17);
    if (premultiplied) strip = strip.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage frame(870, 20, QImage::Format_ARGB32_Premultiplied);
    const QRectF target(0, 0, exact ? 863 : 862, 17);
    for (auto _ : state) {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, strip);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetBytesProcessed(state.iterations() * strip.sizeInBytes());
}

}  // namespace

BENCHMARK(cutPicture)
    ->ArgNames({"w", "h", "scale", "fitView"})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 2, 0})
    ->Args({4000, 4000, 1, 0})
    ->Args({1920, 1080, 1, 1})
    ->Args({1920, 1080, 2, 1})
    ->Args({4000, 4000, 1, 1})
    ->Unit(benchmark::kMillisecond);
#define SCENE(f, scene) BENCHMARK_CAPTURE(f, scene, scene)->Unit(benchmark::kMicrosecond)
SCENE(imagePasses, textOnly);
SCENE(imagePasses, kittyUnderText);
SCENE(imagePasses, sixels);
SCENE(imagePasses, placeholderRgba);
SCENE(imagePasses, placeholderPng);
BENCHMARK_CAPTURE(imagePasses, placeholderRgbaFirstFrame, placeholderRgba, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(imagePasses, placeholderPngFirstFrame, placeholderPng, true)->Unit(benchmark::kMicrosecond);
SCENE(wholeFrame, textOnly);
SCENE(wholeFrame, kittyUnderText);
SCENE(wholeFrame, sixels);
SCENE(wholeFrame, placeholderRgba);
SCENE(wholeFrame, placeholderPng);
BENCHMARK(echoRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(stripDraw)
    ->ArgNames({"premultiplied", "exact"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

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

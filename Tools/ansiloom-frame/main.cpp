// ansiloom-frame [--size CxR] [--scale S] [--font FAMILY] [--frames N] [--aggregated]
//                --out F.png|F.ppm (FILE | - | --after MS -- PROGRAM ARGS...)
// ansiloom-frame --sheet box --cell WxH --out F.png
//
// Feeds bytes (a file, standard input, or a program's output on a
// pseudo-terminal until it exits or MS pass) into an offscreen terminal view,
// builds N frames back to back with the frame builder, prints one line per
// frame, and paints the last frame with the reference compositor into a
// picture of exactly the drawable's size.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Render/ReferenceCompositor.h"
#include "Ansiloom/Render/TerminalRenderer.h"
#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Ansiloom/View/QtMainQueue.h"
#include "Ansiloom/View/TerminalViewRenderSource.h"
#include "FrameSheet.h"

using namespace ansiloom;
using namespace ansiloom::view;

namespace {

// A file fed to the view is read whole; bound it.
constexpr std::size_t maxInputBytes = 64 * 1024 * 1024;
constexpr int maxFrames = 1000;
constexpr int maxGridSide = 1000;

struct Arguments {
    int cols = 80, rows = 24;
    double scale = 1;
    std::optional<QString> font;
    int frames = 1;
    bool aggregated = false;
    QString out;
    std::optional<std::string> input;  // file, or "-"
    std::optional<int> afterMs;
    std::vector<std::string> program;
    bool sheet = false;
    QSize cell{10, 20};
};

void usage() {
    std::fprintf(stderr,
                 "usage: ansiloom-frame [--size CxR] [--scale S] [--font FAMILY] [--frames N] [--aggregated]\n"
                 "                      --out F.png|F.ppm (FILE | - | --after MS -- PROGRAM ARGS...)\n"
                 "       ansiloom-frame --sheet box --cell WxH --out F.png\n");
}

std::optional<std::pair<int, int>> parsePair(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    try {
        std::size_t used = 0;
        const int a = std::stoi(text.substr(0, x), &used);
        if (used != x) return std::nullopt;
        const int b = std::stoi(text.substr(x + 1), &used);
        if (used != text.size() - x - 1 || a < 1 || b < 1 || a > maxGridSide || b > maxGridSide) return std::nullopt;
        return std::make_pair(a, b);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        try {
            if (arg == "--size" && more) {
                auto p = parsePair(argv[++i]);
                if (!p) return std::nullopt;
                a.cols = p->first, a.rows = p->second;
            } else if (arg == "--cell" && more) {
                auto p = parsePair(argv[++i]);
                if (!p) return std::nullopt;
                a.cell = QSize(p->first, p->second);
            } else if (arg == "--scale" && more) {
                a.scale = std::stod(argv[++i]);
                if (!(a.scale > 0 && a.scale <= 8)) return std::nullopt;
            } else if (arg == "--font" && more) {
                a.font = QString::fromLocal8Bit(argv[++i]);
            } else if (arg == "--frames" && more) {
                a.frames = std::stoi(argv[++i]);
                if (a.frames < 1 || a.frames > maxFrames) return std::nullopt;
            } else if (arg == "--aggregated") {
                a.aggregated = true;
            } else if (arg == "--out" && more) {
                a.out = QString::fromLocal8Bit(argv[++i]);
            } else if (arg == "--sheet" && more) {
                if (std::string(argv[++i]) != "box") return std::nullopt;
                a.sheet = true;
            } else if (arg == "--after" && more) {
                a.afterMs = std::stoi(argv[++i]);
                if (*a.afterMs < 0) return std::nullopt;
            } else if (arg == "--") {
                for (++i; i < argc; ++i) a.program.emplace_back(argv[i]);
            } else if (!a.input && (arg == "-" || arg[0] != '-')) {
                a.input = arg;
            } else {
                return std::nullopt;
            }
        } catch (...) {
            return std::nullopt;
        }
    }
    if (a.out.isEmpty()) return std::nullopt;
    if (a.sheet) return a;
    if (a.program.empty() == !a.input) return std::nullopt;  // exactly one source
    if (!a.program.empty() && !a.afterMs) a.afterMs = 5000;
    return a;
}

std::optional<std::vector<std::uint8_t>> readInput(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    std::istream* in = &std::cin;
    std::ifstream file;
    if (name != "-") {
        file.open(name, std::ios::binary);
        if (!file) return std::nullopt;
        in = &file;
    }
    char chunk[65536];
    while (*in) {
        in->read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in->gcount());
        if (bytes.size() > maxInputBytes) {
            std::fprintf(stderr, "ansiloom-frame: input longer than %zu bytes; the rest is ignored\n", maxInputBytes);
            bytes.resize(maxInputBytes);
            break;
        }
    }
    return bytes;
}

bool save(const QImage& image, const QString& path) {
    if (path.endsWith(QLatin1String(".ppm"), Qt::CaseInsensitive))
        return image.convertToFormat(QImage::Format_RGB888).save(path, "PPM");
    return image.save(path, "PNG");
}

int countVertices(const render::DrawData& d, bool gray) {
    if (d.frame) return static_cast<int>(gray ? d.frame->glyphCellsGray.size() : d.frame->glyphCellsColor.size());
    int n = 0;
    for (const auto& r : d.rows) n += gray ? r.glyphGrayCount : r.glyphColorCount;
    return n;
}

class ExitWatch : public LocalProcessTerminalViewDelegate {
public:
    void processTerminated(LocalProcessTerminalView&, std::optional<std::int32_t>) override { exited = true; }
    bool exited = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto args = parse(argc, argv);
    if (!args) {
        usage();
        return 2;
    }
    if (args->sheet) {
        if (!save(boxGlyphSheet(args->cell), args->out)) {
            std::fprintf(stderr, "ansiloom-frame: cannot write %s\n", qPrintable(args->out));
            return 1;
        }
        return 0;
    }
    QtMainQueue::install();

    TerminalView::Options options;
    options.hostMode = TerminalHost::Mode::inlineMain;
    if (args->font) {
        QFont font(*args->font);
        font.setStyleHint(QFont::Monospace);
        options.font = font;
    }
    auto view = std::make_unique<LocalProcessTerminalView>(nullptr, options);
    ExitWatch watch;
    view->processDelegate = &watch;
    const QSizeF cell = view->cellDimension().value_or(QSizeF(8, 16));
    view->resize(static_cast<int>(std::ceil(cell.width() * args->cols)),
                 static_cast<int>(std::ceil(cell.height() * args->rows)));
    view->resizeTerminal(args->cols, args->rows);
    view->setCaretViewTracksFocus(false);

    if (args->input) {
        auto bytes = readInput(*args->input);
        if (!bytes) {
            std::fprintf(stderr, "ansiloom-frame: cannot read %s\n", args->input->c_str());
            return 1;
        }
        view->feed(std::span<const std::uint8_t>(*bytes));
    } else {
        // A bare name is looked up on the search path, as a shell would.
        std::string executable = args->program[0];
        if (executable.find('/') == std::string::npos) {
            const QString found = QStandardPaths::findExecutable(QString::fromStdString(executable));
            if (found.isEmpty()) {
                std::fprintf(stderr, "ansiloom-frame: %s: not found\n", executable.c_str());
                return 127;
            }
            executable = found.toStdString();
        }
        view->startProcess(executable, std::vector<std::string>(args->program.begin() + 1, args->program.end()));
        QElapsedTimer timer;
        timer.start();
        while (!watch.exited && timer.elapsed() < *args->afterMs)
            app.processEvents(QEventLoop::AllEvents, 20);
    }
    app.processEvents();

    render::FakeTextureBackend backend;
    backend.recordUploads = false;
    TerminalViewRenderSource source(*view);
    source.setBufferingMode(args->aggregated ? render::BufferingMode::perFrameAggregated
                                             : render::BufferingMode::perRowPersistent);
    auto renderer = render::TerminalRenderer::make(source, backend);
    if (!renderer) {
        std::fprintf(stderr, "ansiloom-frame: cannot make the glyph atlases\n");
        return 1;
    }
    renderer->rasterizer().fontSmoothing = view->fontSmoothing;
    std::optional<render::DrawData> last;
    for (int n = 1; n <= args->frames; ++n) {
        auto data = renderer->buildDrawData(args->scale);
        const auto& s = renderer->lastPass();
        if (!data) {
            std::printf("frame %d skipped\n", n);
            continue;
        }
        std::printf("frame %d rows=%d rebuilt=%d cached=%d reuseMiss=%d gray=%d color=%d\n", n, s.rows, s.rebuilt,
                    s.cached, s.reuseMiss, countVertices(*data, true), countVertices(*data, false));
        last = std::move(data);
    }
    if (!last) return 1;
    const int width = static_cast<int>(std::lround(view->width() * args->scale));
    const int height = static_cast<int>(std::lround(view->height() * args->scale));
    const QColor bg = view->nativeBackgroundColor();
    const auto picture = render::composite(
        *last, width, height,
        {&renderer->grayscaleAtlas(), &renderer->colorAtlas(), render::colorToSIMD(bg)});
    QImage image(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                 QImage::Format_RGBA8888_Premultiplied);
    if (!save(image.copy(), args->out)) {
        std::fprintf(stderr, "ansiloom-frame: cannot write %s\n", qPrintable(args->out));
        return 1;
    }
    view->terminate();
    return 0;
}

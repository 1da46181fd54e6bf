// ansiloom-frame [--size CxR] [--scale S] [--font FAMILY] [--frames N] [--aggregated]
//                [--renderer cpu|gl [--compare]] [--background-alpha A]
//                --out F.png|F.ppm (FILE | - | --after MS -- PROGRAM ARGS...)
// ansiloom-frame --sheet box --cell WxH --out F.png
//
// Feeds bytes (a file, standard input, or a program's output on a
// pseudo-terminal until it exits or MS pass) into an offscreen terminal view,
// builds N frames back to back with the frame builder, prints one line per
// frame, and paints the last frame with the reference compositor into a
// picture of exactly the drawable's size. With --renderer gl the same draw
// data goes through OpenGL into a framebuffer object and is read back;
// --compare also paints the CPU picture and fails when any channel of any
// pixel differs by more than 1.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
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

#include "Ansiloom/Render/GLTerminalRenderer.h"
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
// Bounds each side of both --size and --cell, since parsePair serves the two options.
constexpr int maxGridSide = 1000;

// What parse gathers from the command line. The defaults stand for options not given; an empty
// optional means that main leaves the view's own setting alone.
struct Arguments {
    int cols = 80, rows = 24;
    double scale = 1;
    std::optional<QString> font;
    int frames = 1;
    bool aggregated = false;
    QString out;
    std::optional<std::string> input;  // file, or "-"
    // Milliseconds a program may run. parse fills in 5000 when a program is given without --after,
    // so main can dereference this whenever it starts one.
    std::optional<int> afterMs;
    std::vector<std::string> program;
    bool sheet = false;
    QSize cell{10, 20};
    bool gl = false;
    bool compare = false;
    std::optional<double> backgroundAlpha;
    // Mutable because main holds the arguments as const, yet has to note a failed comparison here
    // and act on it only when it picks the exit code.
    mutable bool compareFailed = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: ansiloom-frame [--size CxR] [--scale S] [--font FAMILY] [--frames N] [--aggregated]\n"
                 "                      [--renderer cpu|gl [--compare]] [--background-alpha A]\n"
                 "                      --out F.png|F.ppm (FILE | - | --after MS -- PROGRAM ARGS...)\n"
                 "       ansiloom-frame --sheet box --cell WxH --out F.png\n");
}

// Reads "AxB" with both sides from 1 to maxGridSide. std::stoi stops quietly at the first
// character it cannot use, so the count of characters used is checked on each side: "80x24" passes
// with 2 and 2, while "80x24k" uses 2 of 3 and is refused. An empty or overflowing side throws and
// ends in the catch.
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

// Walks the arguments once and returns nothing on the first bad one, which main answers with the
// usage text. An option that needs a value but stands last fails its `more` test, matches no other
// branch and so is refused by the final else.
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
                // Written as a negated range so that NaN, which std::stod accepts and which fails
                // every comparison, is refused as well.
                if (!(a.scale > 0 && a.scale <= 8)) return std::nullopt;
            } else if (arg == "--font" && more) {
                a.font = QString::fromLocal8Bit(argv[++i]);
            } else if (arg == "--frames" && more) {
                a.frames = std::stoi(argv[++i]);
                if (a.frames < 1 || a.frames > maxFrames) return std::nullopt;
            } else if (arg == "--renderer" && more) {
                const std::string r = argv[++i];
                if (r != "cpu" && r != "gl") return std::nullopt;
                a.gl = r == "gl";
            } else if (arg == "--compare") {
                a.compare = true;
            } else if (arg == "--background-alpha" && more) {
                a.backgroundAlpha = std::stod(argv[++i]);
                if (!(*a.backgroundAlpha >= 0 && *a.backgroundAlpha <= 1)) return std::nullopt;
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
                // Everything after "--" belongs to the program, even words that look like options
                // here. The inner loop uses up the remaining arguments, so the outer one ends too.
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
    // --compare needs the GL picture to set against the CPU one, so it is refused without
    // --renderer gl. The check waits until here because the two options may come in either order.
    if (a.out.isEmpty() || (a.compare && !a.gl)) return std::nullopt;
    // A sheet needs no terminal input, so it returns before the source check.
    if (a.sheet) return a;
    // The two sides are equal when both sources are given (false == false) or neither is (true ==
    // true); both cases are refused.
    if (a.program.empty() == !a.input) return std::nullopt;  // exactly one source
    if (!a.program.empty() && !a.afterMs) a.afterMs = 5000;
    return a;
}

// Reads a file, or standard input for "-", in chunks of 64 KiB. Nothing is returned when the file
// cannot be opened; an empty input gives an empty vector, which is not an error.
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
        // The last read usually comes up short and sets the stream's fail state, but gcount still
        // tells how many bytes arrived. They are appended before the loop tests the stream again.
        bytes.insert(bytes.end(), chunk, chunk + in->gcount());
        // An input of exactly maxInputBytes passes without the warning; only a longer one is cut
        // back.
        if (bytes.size() > maxInputBytes) {
            std::fprintf(stderr, "ansiloom-frame: input longer than %zu bytes; the rest is ignored\n", maxInputBytes);
            bytes.resize(maxInputBytes);
            break;
        }
    }
    return bytes;
}

// Picks the format from the path: .ppm in any letter case writes PPM, anything else writes PNG
// whatever its extension. PPM has no alpha channel, hence the conversion to RGB888.
bool save(const QImage& image, const QString& path) {
    if (path.endsWith(QLatin1String(".ppm"), Qt::CaseInsensitive))
        return image.convertToFormat(QImage::Format_RGB888).save(path, "PPM");
    return image.save(path, "PNG");
}

// Handles both buffering modes. Aggregated data carries one frame-wide buffer whose size is the
// count; otherwise the counts of the separate rows are added up.
int countVertices(const render::DrawData& d, bool gray) {
    if (d.frame) return static_cast<int>(gray ? d.frame->glyphCellsGray.size() : d.frame->glyphCellsColor.size());
    int n = 0;
    for (const auto& r : d.rows) n += gray ? r.glyphGrayCount : r.glyphColorCount;
    return n;
}

// The draw data through OpenGL into a framebuffer object, read back as
// premultiplied RGBA with row 0 at the top, like the CPU picture.
std::optional<render::CompositorImage> paintWithGL(const render::DrawData& data, int width, int height,
                                                   const render::GLTerminalRenderer::EncodeInputs& inputs) {
    // The context and the surface get the same format, so that the one can be made current on the
    // other.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "ansiloom-frame: %s\n",
                     render::GLRenderError(render::GLRenderError::Kind::deviceUnavailable).what());
        return std::nullopt;
    }
    // Filled only after the pixels have been read back, so a GLRenderError thrown on the way
    // leaves it empty and the caller sees a failure.
    std::optional<render::CompositorImage> out;
    try {
        // Lives inside the try block so that it is destroyed while the context is still current,
        // before doneCurrent below.
        render::GLTerminalRenderer renderer(context, nullptr);
        std::fprintf(stderr, "render: gl %s %s\n", renderer.rendererName().c_str(), renderer.versionName().c_str());
        auto& gl = renderer.functions();
        GLuint texture = 0, framebuffer = 0;
        gl.glGenTextures(1, &texture);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        // The null pointer reserves storage for width by height pixels without uploading any;
        // encode draws into it through the framebuffer.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.glGenFramebuffers(1, &framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        renderer.encode(data, inputs, {framebuffer, width, height});
        renderer.finish();
        render::CompositorImage image{width, height, {}};
        std::vector<std::uint8_t> flipped(static_cast<std::size_t>(width) * height * 4);
        // Bound again so that the read does not depend on which framebuffer encode left bound.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        image.rgba.resize(flipped.size());
        // OpenGL returns the bottom row first, so the rows are copied in reverse order. With a
        // height of 3, picture row 0 comes from row 2 of the buffer, and row 2 from row 0.
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            std::copy_n(flipped.data() + row * (height - 1 - y), row, image.rgba.data() + row * y);
        gl.glDeleteFramebuffers(1, &framebuffer);
        gl.glDeleteTextures(1, &texture);
        out = std::move(image);
    } catch (const render::GLRenderError& error) {
        std::fprintf(stderr, "ansiloom-frame: %s\n", error.what());
    }
    context.doneCurrent();
    return out;
}

// Turns the view's end-of-process call into a flag that main's event loop polls. The exit status
// is not kept.
class ExitWatch : public LocalProcessTerminalViewDelegate {
public:
    void processTerminated(LocalProcessTerminalView&, std::optional<std::int32_t>) override { exited = true; }
    bool exited = false;
};

}  // namespace

int main(int argc, char** argv) {
    // GL needs a real platform (a display, or Xvfb); the CPU path needs none.
    bool wantsGL = false;
    // Looks ahead for --renderer gl because the Qt platform must be settled before QApplication is
    // built, while the full parse comes after it.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--renderer" && std::string(argv[i + 1]) == "gl") wantsGL = true;
    // A platform set by the user wins. Otherwise offscreen is used unless GL was asked for and
    // DISPLAY is set, in which case Qt picks its own default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !(wantsGL && !qEnvironmentVariableIsEmpty("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Runs after the QApplication constructor, which takes the options Qt knows out of argc and
    // argv, so parse would not refuse them as unknown.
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
    // Falls back to 8x16 when the view has no cell size to give.
    const QSizeF cell = view->cellDimension().value_or(QSizeF(8, 16));
    // Rounds up so the last column and row are not cut: 81 columns of 9.6 pixels make 777.6, and
    // the view becomes 778 wide.
    view->resize(static_cast<int>(std::ceil(cell.width() * args->cols)),
                 static_cast<int>(std::ceil(cell.height() * args->rows)));
    // Sets the grid outright, so the column and row counts are those asked for and do not hang on
    // the rounding above.
    view->resizeTerminal(args->cols, args->rows);
    view->setCaretViewTracksFocus(false);
    if (args->backgroundAlpha) {
        // Changes only the alpha and keeps the colour the view already has.
        QColor bg = view->nativeBackgroundColor();
        bg.setAlphaF(static_cast<float>(*args->backgroundAlpha));
        view->setNativeBackgroundColor(bg);
    }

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
                // The status a shell gives for a command it cannot find.
                return 127;
            }
            executable = found.toStdString();
        }
        if (auto started = view->startProcess(executable,
                                              std::vector<std::string>(args->program.begin() + 1, args->program.end()));
            !started) {
            std::fprintf(stderr, "ansiloom-frame: %s: %s\n", executable.c_str(), started.error().detail.c_str());
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        // Ends at the program's exit or after the time limit, whichever comes first. Each pass
        // handles events for at most 20 ms, so both conditions are tested often. With --after 0
        // the body does not run at all.
        while (!watch.exited && timer.elapsed() < *args->afterMs)
            app.processEvents(QEventLoop::AllEvents, 20);
    }
    // Handles what is still queued, for file input as well as for a program, so that the frames
    // below show its effect.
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
    // Builds the frames back to back with no events handled between them, so the printed rebuilt
    // and cached counts show how much of one frame the next can reuse. A skipped frame leaves
    // `last` at the newest one that was built.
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
    // Every frame was skipped, so there is nothing to paint.
    if (!last) return 1;
    // Goes from the view's logical size to device pixels: a width of 778 at scale 1.5 gives 1167.
    const int width = static_cast<int>(std::lround(view->width() * args->scale));
    const int height = static_cast<int>(std::lround(view->height() * args->scale));
    const QColor bg = view->nativeBackgroundColor();
    const bool translucent = bg.isValid() && bg.alphaF() < 1;
    render::CompositorImage picture;
    // With --renderer gl alone the CPU picture is not needed; `picture` then stays empty until the
    // GL result is moved into it below.
    if (!args->gl || args->compare)
        picture = render::composite(
            *last, width, height,
            {&renderer->grayscaleAtlas(), &renderer->colorAtlas(), render::colorToSIMD(bg), translucent});
    if (args->gl) {
        auto painted = paintWithGL(*last, width, height,
                                   {&renderer->grayscaleAtlas(), &renderer->colorAtlas(), render::colorToSIMD(bg),
                                    translucent});
        if (!painted) return 1;
        if (args->compare) {
            int maxDiff = 0;
            std::size_t over = 0;
            // Goes through single channels, not pixels. Both buffers hold width * height * 4
            // bytes, so one index serves both.
            for (std::size_t i = 0; i < picture.rgba.size(); ++i) {
                const int d = std::abs(int(picture.rgba[i]) - int(painted->rgba[i]));
                maxDiff = std::max(maxDiff, d);
                // The && keeps over++ from running unless the difference counts, so `over` totals
                // all such channels while only the first three are printed. In a picture 100 wide,
                // i = 1234 is pixel 308, reported as 8,3 channel 2.
                if (d > 1 && over++ < 3) {
                    const std::size_t px = i / 4;
                    std::fprintf(stderr, "differs at %zu,%zu channel %zu: cpu %d gl %d\n", px % width, px / width,
                                 i % 4, picture.rgba[i], painted->rgba[i]);
                }
            }
            std::printf("compare %dx%d max-diff=%d channels-over-1=%zu\n", width, height, maxDiff, over);
            // Saves the CPU picture next to the output, as F.png.cpu.png for F.png, and only marks
            // the failure. Returning here would lose the GL picture, which is still to be written.
            if (maxDiff > 1) {
                save(QImage(picture.rgba.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied)
                         .copy(),
                     args->out + QStringLiteral(".cpu.png"));
                args->compareFailed = true;
            }
        }
        picture = std::move(*painted);
    }
    // This QImage borrows the bytes of `picture` and does not own them, so `picture` must stay
    // alive and unchanged until the copy has been made.
    QImage image(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                 QImage::Format_RGBA8888_Premultiplied);
    if (!save(image.copy(), args->out)) {
        std::fprintf(stderr, "ansiloom-frame: cannot write %s\n", qPrintable(args->out));
        return 1;
    }
    // A program that outlasted its time limit may still be running at this point.
    view->terminate();
    return args->compareFailed ? 1 : 0;
}

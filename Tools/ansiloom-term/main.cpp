// ansiloom-term [-e COMMAND] [--renderer cpu|gl] [--stats] [--screenshot PATH --exit-after MS]
//               [--resize-after MS COLSxROWS]
// A window with a terminal running the user's shell, or COMMAND through
// /bin/sh. With --exit-after the window closes after MS milliseconds, first
// saving a picture of itself to PATH when --screenshot is given; with
// --resize-after it is resized to hold COLSxROWS cells after MS milliseconds.
// --renderer gl draws through OpenGL (on a render thread with
// TARNWICK_RENDER_THREAD=1), falling back to QPainter when it cannot;
// --stats prints the frames drawn and the wall time at exit, and with
// ANSILOOM_PROFILE=1 the count and times of each frame-path interval.

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Ansiloom/Render/Signposts.h"
#include "Ansiloom/View/GLTerminalSurface.h"
#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Ansiloom/View/QtMainQueue.h"

using namespace ansiloom;
using namespace ansiloom::view;

namespace {

struct Arguments {
    std::optional<std::string> command;
    std::optional<QString> screenshot;
    std::optional<int> exitAfterMs;
    // Resizes the window to hold this grid after the given time.
    std::optional<int> resizeAfterMs;
    int resizeCols = 0, resizeRows = 0;
    bool gl = false;
    bool stats = false;
};

std::optional<Arguments> parseArguments(const QStringList& args) {
    Arguments parsed;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("-e") && hasValue) {
            parsed.command = args[++i].toStdString();
        } else if (a == QLatin1String("--renderer") && hasValue) {
            const QString r = args[++i];
            if (r != QLatin1String("cpu") && r != QLatin1String("gl")) return std::nullopt;
            parsed.gl = r == QLatin1String("gl");
        } else if (a == QLatin1String("--stats")) {
            parsed.stats = true;
        } else if (a == QLatin1String("--screenshot") && hasValue) {
            parsed.screenshot = args[++i];
        } else if (a == QLatin1String("--resize-after") && i + 2 < args.size()) {
            bool ok = false;
            const int ms = args[++i].toInt(&ok);
            const QStringList grid = args[++i].split(QLatin1Char('x'));
            bool colsOk = false, rowsOk = false;
            if (!ok || ms < 0 || grid.size() != 2) return std::nullopt;
            parsed.resizeCols = grid[0].toInt(&colsOk);
            parsed.resizeRows = grid[1].toInt(&rowsOk);
            if (!colsOk || !rowsOk || parsed.resizeCols < 1 || parsed.resizeRows < 1 || parsed.resizeCols > 1000 ||
                parsed.resizeRows > 1000)
                return std::nullopt;
            parsed.resizeAfterMs = ms;
        } else if (a == QLatin1String("--exit-after") && hasValue) {
            bool ok = false;
            const int ms = args[++i].toInt(&ok);
            if (!ok || ms < 0) return std::nullopt;
            parsed.exitAfterMs = ms;
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

class Window : public QMainWindow, public LocalProcessTerminalViewDelegate {
public:
    Window() {
        auto* central = new QWidget(this);
        auto* layout = new QHBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view = new LocalProcessTerminalView(central);
        layout->addWidget(view, 1);
        setCentralWidget(central);
        view->processDelegate = this;
        setWindowTitle(QStringLiteral("ansiloom-term"));
    }

    void setTerminalTitle(LocalProcessTerminalView&, const std::string& title) override {
        setWindowTitle(QString::fromStdString(title));
    }

    void processTerminated(LocalProcessTerminalView&, std::optional<std::int32_t>) override {
        if (!keepOpen) close();
    }

    LocalProcessTerminalView* view = nullptr;
    bool keepOpen = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Every GL view in one share group: the renderer's programs are
    // linked once, not once per window.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const auto arguments = parseArguments(QApplication::arguments());
    if (!arguments) {
        std::fputs("usage: ansiloom-term [-e COMMAND] [--renderer cpu|gl] [--stats] [--screenshot PATH --exit-after MS]\n"
                   "       [--resize-after MS COLSxROWS]\n",
                   stderr);
        return 2;
    }
    QtMainQueue::install();

    Window window;
    window.keepOpen = arguments->exitAfterMs.has_value();
    const QSizeF cell = window.view->cellDimension().value_or(QSizeF(8, 16));
    // The view's scroll bar floats over the grid and takes no width.
    auto sizeFor = [cell](int cols, int rows) {
        return QSize(static_cast<int>(std::ceil(cell.width() * cols)), static_cast<int>(std::ceil(cell.height() * rows)));
    };
    window.resize(sizeFor(80, 25));
    QElapsedTimer wall;
    wall.start();
    if (arguments->gl) {
        std::string description;
        if (auto error = probeOpenGL(&description)) {
            std::fprintf(stderr, "render: cpu fallback: %s\n", error->what());
        } else {
            try {
                window.view->setUseGL(true);
                std::fprintf(stderr, "render: gl %s\n", description.c_str());
            } catch (const render::GLRenderError& e) {
                std::fprintf(stderr, "render: cpu fallback: %s\n", e.what());
            }
        }
    }
    window.show();
    window.view->setFocus();

    const char* shell = std::getenv("SHELL");
    const std::string shellPath = shell && *shell ? shell : "/bin/sh";
    // A leading dash makes the shell a login shell, as terminal windows do.
    const auto slash = shellPath.find_last_of('/');
    const auto started =
        arguments->command
            ? window.view->startProcess("/bin/sh", {"-c", *arguments->command})
            : window.view->startProcess(shellPath, {}, std::nullopt,
                                        "-" + (slash == std::string::npos ? shellPath : shellPath.substr(slash + 1)));
    if (!started) {
        std::fprintf(stderr, "ansiloom-term: the program could not start: %s\n", started.error().detail.c_str());
        return 1;
    }

    if (arguments->resizeAfterMs)
        QTimer::singleShot(*arguments->resizeAfterMs, &window,
                           [&] { window.resize(sizeFor(arguments->resizeCols, arguments->resizeRows)); });
    if (arguments->exitAfterMs) {
        QTimer::singleShot(*arguments->exitAfterMs, &window, [&] {
            if (arguments->screenshot) {
                const bool saved = window.grab().save(*arguments->screenshot, "PNG");
                std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "screenshot" : "cannot save",
                             qPrintable(*arguments->screenshot));
            }
            window.view->terminate();
            app.quit();
        });
    }
    const int status = app.exec();
    if (arguments->stats) {
        std::fprintf(stderr, "frames=%d wall_ms=%lld\n", window.view->framesDrawn(),
                     static_cast<long long>(wall.elapsed()));
        // With ANSILOOM_PROFILE=1: where the frames' time went.
        std::fputs(ansiloom::render::SignpostLog::shared().summary("GLProfile").c_str(), stderr);
    }
    return status;
}

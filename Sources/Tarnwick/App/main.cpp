// tarnwick [--harbor-embedded] [URL...] | --help | --version; any other option
// is refused with the usage and status 2.
// The application: repairs the environment its shells inherit, then runs
// the launch sequence of the application delegate and the event loop.

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "Ansiloom/Render/FontLibrary.h"
#include "Ansiloom/View/GLShareContext.h"
#include "Ansiloom/View/QtMainQueue.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Launch/LaunchArguments.h"
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"
#include "Tarnwick/Core/Launch/LaunchServices.h"
#include "Tarnwick/Core/Launch/QuitSignals.h"
#include "Tarnwick/Core/Launch/RenderDiagnostics.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Driver/StallTrace.h"
#include "Tarnwick/UI/SurfaceFocus/SurfaceChangeFocus.h"
#include "TarnwickBase/HeapTrimmer.h"

using namespace tarnwick;

namespace {

constexpr const char* usageText =
    "usage: tarnwick [--harbor-embedded] [URL...]\n"
    "       tarnwick --help | --version\n"
    "Opens a window running your login shell, or hands the URLs (tarnwick://...)\n"
    "to the instance already running and exits.\n"
    "  --harbor-embedded  restore the saved windows without showing them (for the notch companion)\n"
    "  --help, -h         print this text and exit\n"
    "  --version          print the version and exit\n"
    "See tarnwick(1).\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything starts: no window, no services, nothing handed
    // to a running instance.
    const LaunchArguments asked = LaunchArguments::read(std::vector<std::string_view>(argv + 1, argv + argc));
    switch (asked.request) {
        case LaunchArguments::Request::help: return std::fputs(usageText, stdout) < 0 ? 1 : 0;
        case LaunchArguments::Request::version:
            return std::printf("tarnwick %s\n", TARNWICK_PROJECT_VERSION) < 0 ? 1 : 0;
        case LaunchArguments::Request::refuse:
            std::fprintf(stderr, "tarnwick: unknown option %s\n%s", asked.offending.c_str(), usageText);
            return 2;
        case LaunchArguments::Request::run: break;
    }
    // Parsers post small jobs to the window thread, which frees them; past
    // its thread cache such a free takes the parser's heap lock, and a parser
    // at the lowest priority can be preempted holding it for a long time.
    // Chunks up to the largest fast size free without that lock.
    (void)::mallopt(M_MXFAST, 80 * sizeof(std::size_t) / 4);
    // Every thread a heap arena of its own. Past glibc's limit (eight for
    // each processor the process may run on: forty on a five-processor
    // share) new threads are handed existing arenas, the window thread's
    // among them, and its own allocations then wait for a parser preempted
    // inside malloc. Arenas of ended threads go to new ones, so their count
    // stays near the most threads alive at once.
    (void)::mallopt(M_ARENA_MAX, 1024);
    tarnwick::base::HeapTrimmer::fixMapThreshold();
    TWDebugLog::setSettingSource(&AppSettings::debugLog);
    TWDebugLog::markProcessStart();
    repairProcessEnvironment();
    routeRenderDiagnostics(TWDebugLog::enabled());
    TWDebugLog::log("launch: FrameworkLanguage.install");
    TWDebugLog::tick("main: 言語整合まで");

    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setOrganizationName(QStringLiteral("tarnwick"));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    // Every GL view in one share group: the renderer's programs are
    // linked once, not once per window.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Created when a GL view or a web view first needs it, not before the
    // first window.
    ansiloom::view::GLShareContext::deferCreation();
    ansiloom::render::FontLibrary::warmInBackground();
    QApplication app(argc, argv);
    // Closing the last window leaves the application running; a reopen
    // brings a window back.
    app.setQuitOnLastWindowClosed(false);
    ansiloom::view::QtMainQueue::install();
    SurfaceChangeFocus::install();
    stalltrace::installIfAsked(app);

    AppDelegate delegate(app, QApplication::arguments());
    QuitSignals::install([&delegate](int signal) {
        TWDebugLog::log("app: signal " + std::to_string(signal));
        delegate.quitNow();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.prepareToQuit(); });

    TWDebugLog::tick("main: app.run 直前");
    bool launched = true;
    QTimer::singleShot(0, &delegate, [&] {
        launched = delegate.applicationDidFinishLaunching();
        if (!launched) app.exit(delegate.exitCode());
    });
    const int status = app.exec();
    TWDebugLog::flush();
    return launched ? status : delegate.exitCode();
}

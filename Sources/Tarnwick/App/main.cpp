// tarnwick [--harbor-embedded] [URL...]
// The application: repairs the environment its shells inherit, then runs
// the launch sequence of the application delegate and the event loop.

#include <malloc.h>

#include <cstddef>

#include <QApplication>
#include <QTimer>

#include "Ansiloom/View/QtMainQueue.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"
#include "Tarnwick/Core/Launch/LaunchServices.h"
#include "Tarnwick/Core/Launch/QuitSignals.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/Driver/StallTrace.h"
#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"

using namespace tarnwick;

int main(int argc, char** argv) {
    // Parsers post small jobs to the window thread, which frees them; past
    // its thread cache such a free takes the parser's heap lock, and a parser
    // at the lowest priority can be preempted holding it for a long time.
    // Chunks up to the largest fast size free without that lock.
    (void)::mallopt(M_MXFAST, 80 * sizeof(std::size_t) / 4);
    TWDebugLog::setSettingSource(&AppSettings::debugLog);
    TWDebugLog::markProcessStart();
    repairProcessEnvironment();
    if (TWDebugLog::enabled()) TWDebugLog::log("launch: RenderDebugLog.hook");
    TWDebugLog::log("launch: FrameworkLanguage.install");
    TWDebugLog::tick("main: 言語整合まで");

    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setOrganizationName(QStringLiteral("tarnwick"));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    // Every GL view in one share group: the renderer's programs are
    // linked once, not once per window.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The editor pages' scheme exists before the application object.
    EditorSchemeHandler::registerScheme();
    QApplication app(argc, argv);
    // Closing the last window leaves the application running; a reopen
    // brings a window back.
    app.setQuitOnLastWindowClosed(false);
    ansiloom::view::QtMainQueue::install();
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

// One QApplication (offscreen, software drawing) for panes whose code flip
// holds a real editor: the editor scheme and shared GL contexts come before
// the application, and shells run as /bin/sh under a private home.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include "Ansiloom/View/QtMainQueue.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("SHELL", "/bin/sh");
    QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_STATE_HOME", root + "/state");
    tarnwick::AppSettings::writeBool("sessionKeeper", false);
    tarnwick::EditorSchemeHandler::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ansiloom::view::QtMainQueue::install();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

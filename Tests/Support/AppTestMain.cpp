// One QApplication (widgets, offscreen) whose panes run local /bin/sh shells
// under private settings: none may start in the user's folders or keepers.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Ansiloom/View/QtMainQueue.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SHELL", "/bin/sh");
    // A private home with data and state folders too: shells start in it
    // and read no user files, and a test that makes new settings of its own
    // still cannot reach the user's keeper sessions or saved windows.
    QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_STATE_HOME", root + "/state");
    tarnwick::AppSettings::writeBool("sessionKeeper", false);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ansiloom::view::QtMainQueue::install();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

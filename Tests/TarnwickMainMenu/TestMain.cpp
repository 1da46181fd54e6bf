// One QApplication (widgets, offscreen) for every test. The updater is
// configured, as a build with an update feed is, so the application menu
// offers its check; the feed names a loopback port nobody serves.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_STATE_HOME", data.path().toUtf8());
    qputenv("TARNWICK_DEBUG", "1");
    qputenv("TARNWICK_E2E_UPDATE_FEED", "http://127.0.0.1:9/feed.json");
    qputenv("TARNWICK_E2E_UPDATE_KEY", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

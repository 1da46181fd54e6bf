// The frame-builder tests over a real terminal view: a QApplication on the
// offscreen platform with the Qt main queue installed.
#include <QApplication>

#include <gtest/gtest.h>

#include "Ansiloom/View/QtMainQueue.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ansiloom::view::QtMainQueue::install();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ansiloom::MainQueue::install(nullptr);
    return result;
}

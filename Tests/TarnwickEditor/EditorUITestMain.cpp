// One QApplication (offscreen) with the editor scheme registered before it,
// as the application does.
#include <QApplication>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tarnwick::EditorSchemeHandler::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The OpenGL renderer's tests need an X server with GL: without a display
// the binary runs itself again under xvfb-run. Listing tests needs neither.
#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "Ansiloom/View/QtMainQueue.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    if (listing) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("TARNWICK_GL_TEST_XVFB")) {
        qputenv("TARNWICK_GL_TEST_XVFB", "1");
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ansiloom::view::QtMainQueue::install();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ansiloom::MainQueue::install(nullptr);
    return result;
}

// The OpenGL renderer's tests need an X server with GL: without a display
// the binary runs itself again on a virtual X server of its own. Listing
// tests needs neither.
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
        std::vector<char*> args{const_cast<char*>("bash"),
                                const_cast<char*>(TARNWICK_SOURCE_DIR "/scripts/with-xvfb.sh")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("bash", args.data());
        std::perror("bash");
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

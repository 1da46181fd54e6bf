// One QCoreApplication and one stand-in of the cloud for every test: the
// service root is read once per process, so it is pointed at the stand-in
// before anything asks for it.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "FakeCloud.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    tarnwick::test::FakeCloud::startShared();
    const int failed = RUN_ALL_TESTS();
    tarnwick::test::FakeCloud::stopShared();
    return failed;
}

// The launch's background steps run after the launch, once its window is on
// screen, in the order added.
#include "Tarnwick/App/AfterFirstWindow.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

struct Fixture {
    AfterFirstWindow later;
    std::vector<std::string> ran;
    void addSteps() {
        later.add("a", [this] { ran.push_back("a"); });
        later.add("b", [this] {
            ran.push_back("b");
            // Added while running: at once, after its adder.
            later.add("c", [this] { ran.push_back("c"); });
        });
    }
};

TEST(AfterFirstWindowTest, StepsRunAfterTheLaunchOnceTheWindowIsShownInOrder) {
    Fixture f;
    f.addSteps();
    QWidget window;
    window.resize(200, 100);
    window.show();
    f.later.launchEnded();
    EXPECT_TRUE(f.ran.empty()) << "nothing runs inside the launch";
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.later.ran(); }, AfterFirstWindow::longestWaitMs * 4));
    EXPECT_TRUE(window.windowHandle()->isExposed());
    EXPECT_EQ(f.ran, (std::vector<std::string>{"a", "b", "c"}));
    f.later.add("d", [&] { f.ran.push_back("d"); });
    EXPECT_EQ(f.ran.back(), "d") << "after the launch a step runs at once";
}

TEST(AfterFirstWindowTest, WithoutAWindowTheStepsRunAtTheNextTurn) {
    Fixture f;
    f.addSteps();
    f.later.launchEnded();
    EXPECT_TRUE(f.ran.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.ran, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tarnwick

// Quick select on a view over bash, offscreen: the labelled tokens, copying,
// typing at the prompt with Alt, narrowing two-letter labels, and what ends it.
#include <QClipboard>
#include <QTest>

#include <nlohmann/json.hpp>

#include "BashHarness.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectFeature.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectOverlay.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr int waitMs = 15000;

void feedAndWait(SuggestingTerminalView& view, const std::string& text) {
    bool parsed = false;
    view.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, [&] { parsed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, 5000));
}

int occurrences(BashHarness& h, std::string_view text) {
    return h.view->withTerminalState([&] {
        auto& t = h.view->getTerminal();
        int n = 0;
        for (int row = 0; row < t.rows(); ++row)
            if (auto* line = t.getLine(row))
                for (auto at = line->translateToString(true).find(text); at != std::string::npos;
                     at = line->translateToString(true).find(text, at + 1))
                    ++n;
        return n;
    });
}

TEST(QuickSelectViewTest, LabelsCopyTypeAndEnd) {
    BashHarness h;
    SuggestingTerminalView& view = *h.view;
    ASSERT_TRUE(h.settleAtPrompt(waitMs));
    const std::string line = "see (https://example.com/a). and ./docs/x.md, 10.0.0.1:8080 deadbeef1 0123456 abcdefab";
    feedAndWait(view, "\r\n" + line + "\r\n");

    view.toggleQuickSelect();
    ASSERT_TRUE(view.feature<QuickSelectFeature>().active());
    EXPECT_EQ(view.feature<QuickSelectFeature>().hitsForTest(), nlohmann::json::parse(R"([
        {"label": "a", "text": "https://example.com/a"}, {"label": "s", "text": "./docs/x.md"},
        {"label": "d", "text": "10.0.0.1:8080"}, {"label": "f", "text": "deadbeef1"}])"));
    ASSERT_NE(view.feature<QuickSelectFeature>().overlay(), nullptr);
    EXPECT_TRUE(view.feature<QuickSelectFeature>().overlay()->isVisible());
    ASSERT_EQ(view.feature<QuickSelectFeature>().overlay()->tags().size(), 4u);
    // Highlights sit on their tokens' columns in engine cells: the caret's
    // whole-pixel width drifts several cells off by column 60.
    const double cellWidth = view.cellDimension()->width();
    EXPECT_DOUBLE_EQ(view.feature<QuickSelectFeature>().overlay()->tags()[0].highlight.x(), 5 * cellWidth);
    EXPECT_DOUBLE_EQ(view.feature<QuickSelectFeature>().overlay()->tags()[3].highlight.x(),
                     static_cast<double>(line.find("deadbeef1")) * cellWidth);
    EXPECT_DOUBLE_EQ(view.feature<QuickSelectFeature>().overlay()->tags()[3].highlight.width(), 9 * cellWidth);

    // "S" copies like "s".
    h.key(Qt::Key_S, "S", Qt::ShiftModifier);
    EXPECT_FALSE(view.feature<QuickSelectFeature>().active());
    EXPECT_FALSE(view.feature<QuickSelectFeature>().overlay()->isVisible());
    EXPECT_EQ(QApplication::clipboard()->text(), "./docs/x.md");

    // Alt types the token at the prompt, without Return; the Alt key's own
    // press before the letter changes nothing.
    view.toggleQuickSelect();
    h.key(Qt::Key_Alt, "", Qt::AltModifier);
    ASSERT_TRUE(view.feature<QuickSelectFeature>().active());
    h.key(Qt::Key_D, "d", Qt::AltModifier);
    EXPECT_FALSE(view.feature<QuickSelectFeature>().active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return occurrences(h, "10.0.0.1:8080") == 2; }, waitMs));
    EXPECT_EQ(view.typedLine().mirror().value_or(""), "10.0.0.1:8080");

    // A letter no label starts with beeps and ends it.
    const int beeps = view.feature<QuickSelectFeature>().beeps();
    view.toggleQuickSelect();
    h.key(Qt::Key_Q, "q");
    EXPECT_FALSE(view.feature<QuickSelectFeature>().active());
    EXPECT_EQ(view.feature<QuickSelectFeature>().beeps(), beeps + 1);

    // New output from the program ends it (the keys go straight to bash:
    // typed ones would be quick select's).
    view.toggleQuickSelect();
    ASSERT_TRUE(view.feature<QuickSelectFeature>().active());
    const std::string echo =
        "\x15"
        "echo more\r";
    view.process().send({reinterpret_cast<const std::uint8_t*>(echo.data()), echo.size()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.feature<QuickSelectFeature>().active(); }, waitMs));
}

TEST(QuickSelectViewTest, TwoLetterLabelsNarrow) {
    BashHarness h;
    SuggestingTerminalView& view = *h.view;
    ASSERT_TRUE(h.settleAtPrompt(waitMs));
    std::string screen = "\x1b[2J\x1b[H";
    for (int row = 0; row < 9; ++row)
        screen +=
            "/a/r" + std::to_string(row) + "x /b/r" + std::to_string(row) + "y /c/r" + std::to_string(row) + "z\r\n";
    feedAndWait(view, screen);

    view.toggleQuickSelect();
    ASSERT_TRUE(view.feature<QuickSelectFeature>().active());
    ASSERT_EQ(view.feature<QuickSelectFeature>().hits().size(), 27u);
    EXPECT_EQ(view.feature<QuickSelectFeature>().hits()[1].label, "as");
    EXPECT_EQ(view.feature<QuickSelectFeature>().hits()[26].label, "sa");
    h.key(Qt::Key_S, "s");
    ASSERT_TRUE(view.feature<QuickSelectFeature>().active());
    ASSERT_EQ(view.feature<QuickSelectFeature>().overlay()->tags().size(), 1u);
    EXPECT_EQ(view.feature<QuickSelectFeature>().overlay()->tags()[0].label, "sa");
    EXPECT_EQ(view.feature<QuickSelectFeature>().overlay()->tags()[0].typedLength, 1);
    const int beeps = view.feature<QuickSelectFeature>().beeps();
    h.key(Qt::Key_X, "x");
    EXPECT_FALSE(view.feature<QuickSelectFeature>().active());
    EXPECT_EQ(view.feature<QuickSelectFeature>().beeps(), beeps + 1);

    // Escape and any other key end it without a copy.
    QApplication::clipboard()->setText("kept");
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Space), int(Qt::Key_1)}) {
        view.toggleQuickSelect();
        ASSERT_TRUE(view.feature<QuickSelectFeature>().active());
        h.key(key, "");
        EXPECT_FALSE(view.feature<QuickSelectFeature>().active());
    }
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

}  // namespace
}  // namespace tarnwick

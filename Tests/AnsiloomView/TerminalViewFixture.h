#pragma once
// A terminal view of its own, not shown until a test sizes it: its cell size,
// the colour drawn in a cell, and text written with an attribute.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>

#include "ViewTestSupport.h"

namespace ansiloom::view::test {

class TerminalViewTest : public ::testing::Test {
protected:
    TerminalViewTest() : view(nullptr, test::inlineOptions()) {
        view.terminalDelegate = &owner;
        cell = *view.cellDimension();
    }
    void showAt(int cols, int rows) {
        view.resize(static_cast<int>(std::ceil(cell.width() * cols)),
                    static_cast<int>(std::ceil(cell.height() * rows)));
        view.show();
        test::settle();
    }
    // The colour in the middle of a cell, as drawn.
    QColor pixelAt(const QImage& image, int col, int row) {
        const double scale = image.devicePixelRatio();
        return image.pixelColor(static_cast<int>((col + 0.5) * cell.width() * scale),
                                static_cast<int>((row + 0.5) * cell.height() * scale));
    }
    // The display is brought up to date first: under load its coalescing
    // timer may not have fired yet, leaving the caret where it was.
    QImage drawn() {
        test::settle(40);
        view.updateDisplay(false);
        return view.grab().toImage();
    }
    void write(const Attribute& attribute, const std::string& text) {
        view.withTerminalState([&] { view.getTerminal().curAttr = attribute; });
        view.feed(text);
        view.withTerminalState([&] { view.getTerminal().curAttr = Attribute::empty; });
    }

    RecordingOwner owner;
    TerminalView view;
    QSizeF cell;
};

}  // namespace ansiloom::view::test

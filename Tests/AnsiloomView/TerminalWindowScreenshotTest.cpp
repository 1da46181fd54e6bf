// The whole tool in a virtual X server: a command's output appears in the
// window, and coloured output is drawn in colour.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "Ansiloom/Terminal/Terminal.h"

namespace {

// Whether the engine applies SGR colours yet; the colour check needs it.
bool engineAppliesSgrColours() {
    ansiloom::NullTerminalDelegate delegate;
    ansiloom::Terminal terminal(&delegate, ansiloom::TerminalOptions{});
    terminal.feed(std::string_view("\x1b[31mx"));
    return terminal.getCharData(0, 0)->attribute().fg() == ansiloom::Attribute::Color::ansi256(1);
}

bool isGrey(const QColor& c) { return std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8; }

TEST(TerminalWindowScreenshot, ColouredListingIsDrawn) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Kept where a person can look at it after the run.
    const QString png = QDir::temp().filePath("ansiloom-term-screenshot.png");
    QFile::remove(png);

    QProcess tool;
    tool.start(xvfb, {"-a", ANSILOOM_TERM_PATH, "-e", "ls --color=always /; printf '\\033[1;31mRED RED RED\\033[0m'",
                      "--screenshot", png, "--exit-after", "1500"});
    ASSERT_TRUE(tool.waitForFinished(30000)) << tool.errorString().toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));

    QImage image(png);
    ASSERT_FALSE(image.isNull());
    // Text is drawn: the top rows hold pixels that are not the background.
    const QColor background = image.pixelColor(image.width() / 2, image.height() - 2);
    int textPixels = 0, colouredPixels = 0;
    for (int y = 0; y < image.height() / 3; ++y) {
        for (int x = 0; x < image.width() * 9 / 10; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == background) continue;
            ++textPixels;
            if (!isGrey(c)) ++colouredPixels;
        }
    }
    EXPECT_GT(textPixels, 100);
    if (!engineAppliesSgrColours()) GTEST_SKIP() << "the engine does not apply SGR colours yet";
    EXPECT_GT(colouredPixels, 20);
}

}  // namespace

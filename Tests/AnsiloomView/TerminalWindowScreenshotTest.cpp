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

// Which channel stands out: 'r', 'g', 'b', or 0 for none.
char dominant(const QColor& c) {
    if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) return 'r';
    if (c.green() > c.red() + 60 && c.green() > c.blue() + 60) return 'g';
    if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) return 'b';
    return 0;
}

TEST(TerminalWindowScreenshot, ColouredListingIsDrawn) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Kept where a person can look at it after the run.
    const QString png = QDir::temp().filePath("ansiloom-term-screenshot.png");
    QFile::remove(png);

    QProcess tool;
    // Bands of five whole rows each with a red, a green and a blue background
    // (erase in line fills with the current background), then four lines of a listing
    // (short, so nothing scrolls).
    const char* bands =
        "clear; for c in 41 42 44; do for i in 1 2 3 4 5; do printf '\\033[%sm\\033[K\\033[0m\\n' $c; done; done; "
        "ls / | head -n 4";
    tool.start("bash", {TARNWICK_SOURCE_DIR "/scripts/with-xvfb.sh", ANSILOOM_TERM_PATH, "-e", bands, "--screenshot",
                        png, "--exit-after", "1500"});
    ASSERT_TRUE(tool.waitForFinished(30000)) << tool.errorString().toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));

    QImage image(png);
    ASSERT_FALSE(image.isNull());
    // The terminal starts at the default 25 rows filling the window: the
    // middle row of each band has that band's colour, whatever the font.
    const double rowHeight = image.height() / 25.0;
    const struct {
        int row;
        char colour;
    } bandsAt[] = {{2, 'r'}, {7, 'g'}, {12, 'b'}};
    for (const auto& band : bandsAt) {
        SCOPED_TRACE(band.row);
        const QColor c = image.pixelColor(image.width() / 4, static_cast<int>((band.row + 0.5) * rowHeight));
        EXPECT_EQ(dominant(c), band.colour) << c.name().toStdString();
    }
    // The listing below the bands is drawn: its rows are not all background.
    const QColor background = image.pixelColor(image.width() / 2, image.height() - 2);
    int textPixels = 0;
    for (int y = static_cast<int>(16 * rowHeight); y < static_cast<int>(20 * rowHeight); ++y)
        for (int x = 0; x < image.width() * 9 / 10; ++x)
            if (image.pixelColor(x, y) != background) ++textPixels;
    EXPECT_GT(textPixels, 100);
}

}  // namespace

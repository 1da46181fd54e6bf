// The whole tool in a virtual X server: a sixel and a kitty picture drawn in
// the cells the program put them in, and an OSC 9;4 progress bar along the top
// that goes away when the program stops reporting.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

// Which channel stands out: 'r', 'g', 'b', or 0 for none.
char dominant(const QColor& c) {
    if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) return 'r';
    if (c.green() > c.red() + 60 && c.green() > c.blue() + 60) return 'g';
    if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) return 'b';
    return 0;
}

// Runs the fixture (pictures, then a progress report of 50) and returns the
// window's picture after `exitAfterMs`.
QImage screenshot(const QString& name, int exitAfterMs) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) return {};
    const QString png = QDir::temp().filePath(name);
    QFile::remove(png);
    const QString command =
        QStringLiteral("python3 %1/graphics/show_pictures.py 50").arg(QStringLiteral(TARNWICK_FIXTURES_DIR));
    QProcess tool;
    tool.start("bash", {TARNWICK_SOURCE_DIR "/scripts/with-xvfb.sh", ANSILOOM_TERM_PATH, "-e", command, "--screenshot",
                        png, "--exit-after", QString::number(exitAfterMs)});
    if (!tool.waitForFinished(exitAfterMs + 30000) || tool.exitCode() != 0) {
        ADD_FAILURE() << tool.readAllStandardError().toStdString();
        return {};
    }
    std::printf("screenshot: %s\n", qPrintable(png));
    return QImage(png);
}

TEST(PicturesScreenshot, PicturesSitInTheirCellsUnderAHalfProgressBar) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    const QImage image = screenshot("ansiloom-term-pictures.png", 4000);
    ASSERT_FALSE(image.isNull());
    // The window is 25 rows high; ten green cells on row 16 give the cell width.
    const double rh = image.height() / 25.0;
    const int greenY = static_cast<int>(16.5 * rh);
    int greenEnd = 0;
    while (greenEnd < image.width() && dominant(image.pixelColor(greenEnd, greenY)) == 'g') ++greenEnd;
    ASSERT_GT(greenEnd, 20);
    const double cw = greenEnd / 10.0;
    auto at = [&](double col, double row) {
        return dominant(image.pixelColor(static_cast<int>(col * cw), static_cast<int>(row * rh)));
    };
    // The sixel: 40 x 36 pixels from the top-left corner.
    EXPECT_EQ(dominant(image.pixelColor(20, 18)), 'r');
    EXPECT_EQ(dominant(image.pixelColor(45, 18)), 0);
    EXPECT_EQ(dominant(image.pixelColor(20, 40)), 0);
    // The kitty picture: 6 x 3 cells from row 8, column 20.
    EXPECT_EQ(at(20.5, 8.5), 'b');
    EXPECT_EQ(at(25.5, 10.5), 'b');
    EXPECT_EQ(at(19.5, 8.5), 0);
    EXPECT_EQ(at(26.5, 8.5), 0);
    EXPECT_EQ(at(20.5, 7.5), 0);
    EXPECT_EQ(at(20.5, 11.5), 0);
    // The progress bar: the left half of the top edge in the highlight colour.
    const QColor left = image.pixelColor(image.width() / 4, 1);
    const QColor right = image.pixelColor(image.width() * 3 / 4, 1);
    EXPECT_NE(left, right);
    EXPECT_EQ(dominant(right), 0);
    EXPECT_EQ(right, image.pixelColor(image.width() * 3 / 4, 6));
}

TEST(PicturesScreenshot, ProgressBarGoesFifteenSecondsAfterTheLastReport) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    const QImage image = screenshot("ansiloom-term-progress-expired.png", 17000);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(image.width() / 4, 1), image.pixelColor(image.width() / 4, 6));
}

}  // namespace

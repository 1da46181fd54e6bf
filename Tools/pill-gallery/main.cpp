// pill-gallery --out DIR: draws the pull-down pill, the pill button (filled,
// outlined, disabled) and the capsule segmented control (each segment
// selected) in a light and a dark palette, one PNG per state and palette.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Tarnwick/UI/Controls/PillBindings.h"

using namespace tarnwick;

namespace {

// setColor without a colour group sets the role for all groups, so the disabled button gets the
// same palette text as an enabled one.
QPalette paletteFor(bool dark) {
    QPalette p;
    const QColor window = dark ? QColor(30, 30, 32) : QColor(246, 246, 246);
    const QColor text = dark ? QColor(235, 235, 235) : QColor(20, 20, 20);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, text);
    return p;
}

// Draws `widget` on its palette's window colour at twice the size.
bool save(QWidget& widget, const QString& path) {
    // The widget is never shown, so it has to be given its size here before that size is read.
    widget.adjustSize();
    // Leaves 12 units on each side: a 120x24 widget gives 144x48, and an image of 288x96 pixels.
    const QSize size = widget.size() + QSize(24, 24);
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    // With this ratio the painter works in widget units, so the offset of 12 below lands 24 pixels
    // in.
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, and render is not asked for the window background, so
    // the fill must come first.
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image, QPoint(12, 12), QRegion(), QWidget::DrawChildren);
    return image.save(path);
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication, which reads the variable to choose its platform. A value that
    // is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString out;
    const QStringList args = app.arguments();
    // Stops one short of the end, so a trailing --out without a value leaves the directory empty
    // and leads to usage.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--out") out = args[i + 1];
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: pill-gallery --out DIR\n");
        return 2;
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "pill-gallery: cannot make %s\n", qPrintable(out));
        return 1;
    }
    using Maker = std::function<QWidget*()>;
    // Functions instead of widgets, so each palette starts from a fresh one. The caller owns what
    // they return.
    std::vector<std::pair<QString, Maker>> states = {
        {"pulldown", [] { return new PulldownPill("Follow system"); }},
        {"pulldown-long",
         [] {
             auto* p = new PulldownPill("A label far too long for its pill");
             p->setFixedWidth(120);
             return p;
         }},
        {"button-filled", [] { return new PillButton("Save", true); }},
        {"button-outlined", [] { return new PillButton("Cancel", false); }},
        {"button-disabled",
         [] {
             auto* b = new PillButton("Cancel", false);
             b->setEnabled(false);
             return b;
         }},
    };
    const QStringList symbols = {"terminal", "code", "globe", "fileText"};
    for (int s = 0; s < symbols.size(); ++s)
        states.push_back(
            {"segmented-" + QString::number(s), [symbols, s] {
                 // Copied into the getter, since this local is gone once the maker returns.
                 int value = s;
                 SegmentedBinding binding(symbols, symbols, {[value] { return value; }, [](const int&) {}}, 120, 24);
                 return binding.make();
             }});
    // Five fixed states and four segmented ones in two palettes make 18 images on a full run.
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const auto& [name, make] : states) {
            std::unique_ptr<QWidget> widget(make());
            widget->setPalette(paletteFor(dark));
            const QString path = out + "/" + name + (dark ? "-dark" : "-light") + ".png";
            // Stops at the first failure; the images already written stay.
            if (!save(*widget, path)) {
                std::fprintf(stderr, "pill-gallery: cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
            ++written;
        }
    }
    // Goes to standard error, so that standard output holds nothing but the paths.
    std::fprintf(stderr, "pill-gallery: %d images\n", written);
    return 0;
}

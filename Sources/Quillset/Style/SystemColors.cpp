#include "Quillset/Style/SystemColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace quillset {

QColor SystemColors::color(SystemColor c, bool dark) {
    struct Pair {
        QRgb light, dark;
    };
    // ARGB; the label greys are black or white at falling opacity so they sit
    // on any background of their appearance.
    static constexpr Pair table[] = {
        {0xd9000000, 0xd9ffffff},  // label
        {0x80000000, 0x8cffffff},  // secondaryLabel
        {0x42000000, 0x40ffffff},  // tertiaryLabel
        {0xff8e8e93, 0xff8e8e93},  // gray
        {0xff0068da, 0xff419cff},  // link
        {0xff007aff, 0xff0a84ff},  // blue
        {0xffffcc00, 0xffffd60a},  // yellow
        {0xffff9500, 0xffff9f0a},  // orange
        {0xffffffff, 0xff1e1e1e},  // textBackground
    };
    const Pair& p = table[int(c)];
    return QColor::fromRgba(dark ? p.dark : p.light);
}

bool SystemColors::darkAppearance() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace quillset

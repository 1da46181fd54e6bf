#include "Tarnwick/UI/Panes/Terminal/TerminalAppearance.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QResizeEvent>
#include <QString>

#include "Ansiloom/Terminal/Colors.h"
#include "Tarnwick/Core/Appearance/FontSizing.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

QColor qcolor(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

bool familyInstalled(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

}  // namespace

std::optional<double> TerminalAppearance::storedFontSize() {
    auto text = AppSettings::readString("fontSize");
    if (!text) return std::nullopt;
    bool ok = false;
    const double v = QString::fromStdString(*text).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

QFont TerminalAppearance::makeTerminalFont(double size) {
    QFont base;
    bool found = false;
    // Present even when empty: an empty name simply finds no face.
    if (auto name = AppSettings::readString("fontName"); name && !name->empty()) {
        const QString family = QString::fromStdString(*name);
        if (familyInstalled(family)) {
            base = QFont(family);
            found = true;
        }
    }
    if (!found) base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    base.setStyleHint(QFont::Monospace);
    base.setPointSizeF(size);
    base.setWeight(QFont::Normal);
    // The Japanese face is not put in the base font's family list: the view
    // measures its cells on that font, and the list would widen them. It
    // draws wide characters with the wide font, and the system's own
    // fallback finds the face for the rest.
    return base;
}

std::optional<QFont> TerminalAppearance::makeWideFont(double size) {
    if (!familyInstalled(QString::fromLatin1(cjkFallbackFamily))) return std::nullopt;
    QFont wide(QString::fromLatin1(cjkFallbackFamily));
    wide.setPointSizeF(size);
    return wide;
}

void TerminalAppearance::applyFontPair(SuggestingTerminalView& view) {
    const double size = paneFontSize(storedFontSize());
    view.setFont(makeTerminalFont(size));
    view.setWideFont(makeWideFont(size));
    // New cell metrics mean a new grid in the same space: the program learns
    // its new size as it would after a window resize.
    QResizeEvent resize(view.size(), view.size());
    QCoreApplication::sendEvent(&view, &resize);
}

void TerminalAppearance::applyTheme(SuggestingTerminalView& view, const TerminalTheme& theme) {
    std::vector<ansiloom::Color> colors;
    colors.reserve(theme.ansi.size());
    for (std::uint32_t c : theme.ansi)
        colors.push_back(ansiloom::Color::fromRgb8(static_cast<std::uint8_t>(c >> 16),
                                                   static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)));
    view.installColors(colors);
    view.setNativeForegroundColor(qcolor(theme.foreground));
    view.setNativeBackgroundColor(qcolor(theme.background));
}

void TerminalAppearance::applyAll(SuggestingTerminalView& view) {
    applyFontPair(view);
    applyTheme(view, ThemeStore::shared().theme());
}

}  // namespace tarnwick

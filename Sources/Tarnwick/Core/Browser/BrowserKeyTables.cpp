/*
 * Translates key names and typed text into Qt key strokes. named() looks a name up in a fixed
 * table, while graphemes() splits text into the pieces forCharacter() takes one at a time. names()
 * and unknownKeyMessage() read the same table, so a key added there is listed without further
 * work.
 */
#include "Tarnwick/Core/Browser/BrowserKeyTables.h"

#include <QTextBoundaryFinder>

#include <map>

namespace tarnwick::browserkeys {

namespace {

// Built on first use and only read afterwards. Names must be entered in lower case, because
// named() lowers its argument before the lookup and could not find any other spelling. "delete"
// gives the same stroke as "backspace", and keys that type nothing have empty text.
const std::map<QString, BrowserKeyStroke>& keyMap() {
    static const std::map<QString, BrowserKeyStroke> map = {
        {QStringLiteral("enter"), {Qt::Key_Return, QStringLiteral("\r")}},
        {QStringLiteral("return"), {Qt::Key_Return, QStringLiteral("\r")}},
        {QStringLiteral("tab"), {Qt::Key_Tab, QStringLiteral("\t")}},
        {QStringLiteral("escape"), {Qt::Key_Escape, QString(QChar(0x1b))}},
        {QStringLiteral("esc"), {Qt::Key_Escape, QString(QChar(0x1b))}},
        {QStringLiteral("backspace"), {Qt::Key_Backspace, QString(QChar(0x7f))}},
        {QStringLiteral("delete"), {Qt::Key_Backspace, QString(QChar(0x7f))}},
        {QStringLiteral("space"), {Qt::Key_Space, QStringLiteral(" ")}},
        {QStringLiteral("arrowup"), {Qt::Key_Up, {}}},
        {QStringLiteral("arrowdown"), {Qt::Key_Down, {}}},
        {QStringLiteral("arrowleft"), {Qt::Key_Left, {}}},
        {QStringLiteral("arrowright"), {Qt::Key_Right, {}}},
        {QStringLiteral("pageup"), {Qt::Key_PageUp, {}}},
        {QStringLiteral("pagedown"), {Qt::Key_PageDown, {}}},
        {QStringLiteral("home"), {Qt::Key_Home, {}}},
        {QStringLiteral("end"), {Qt::Key_End, {}}},
    };
    return map;
}

// Shifted symbols of the US layout, by the key's unshifted character.
constexpr const char* unshifted = "1234567890-=[]\\;',./`";
// Index i of both strings means the same physical key, "1" with "!" and "/" with "?", so the two
// must keep the same length and order.
constexpr const char* shifted = "!@#$%^&*()_+{}|:\"<>?~";

}  // namespace

std::optional<BrowserKeyStroke> named(const QString& name) {
    const auto it = keyMap().find(name.toLower());
    if (it == keyMap().end()) return std::nullopt;
    return it->second;
}

QStringList names() {
    QStringList out;
    for (const auto& [name, stroke] : keyMap()) out << name;
    return out;  // the map keeps them sorted
}

QString unknownKeyMessage(const QString& name) {
    return QStringLiteral("unknown key ") + name + QStringLiteral(" (known: ") + names().join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

BrowserKeyStroke forCharacter(const QString& grapheme) {
    if (grapheme == QLatin1String("\n") || grapheme == QLatin1String("\r"))
        return {Qt::Key_Return, QStringLiteral("\r"), false};
    // A surrogate pair or a letter with a combining mark takes more than one UTF-16 unit; it has
    // no key here and goes as text alone.
    if (grapheme.size() != 1) return {0, grapheme, false};
    const char16_t c = grapheme[0].unicode();
    if (c < 0x20 || c > 0x7e) return {0, grapheme, false};
    if (c == u' ') return {Qt::Key_Space, grapheme, false};
    // Qt's letter keys are contiguous and named by the capital, so "c" gives Key_A + 2 = Key_C,
    // and "C" gives the same key with shift set.
    if (c >= u'a' && c <= u'z') return {Qt::Key_A + (c - u'a'), grapheme, false};
    if (c >= u'A' && c <= u'Z') return {Qt::Key_A + (c - u'A'), grapheme, true};
    // Qt names a printable ASCII key by its unshifted character's code.
    for (int i = 0; unshifted[i]; ++i) {
        if (c == static_cast<char16_t>(unshifted[i])) return {unshifted[i], grapheme, false};
        // "!" matches at index 0 and returns the key of "1" with shift, while the text stays "!".
        if (c == static_cast<char16_t>(shifted[i])) return {unshifted[i], grapheme, true};
    }
    return {0, grapheme, false};
}

QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

}  // namespace tarnwick::browserkeys

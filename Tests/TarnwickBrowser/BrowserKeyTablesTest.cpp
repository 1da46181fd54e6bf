#include <gtest/gtest.h>

#include "Tarnwick/Core/Browser/BrowserKeyTables.h"

namespace tarnwick {
namespace {

TEST(BrowserKeyTables, CharactersFollowTheUSLayout) {
    const struct {
        QString grapheme;
        BrowserKeyStroke stroke;
    } cases[] = {
        {QStringLiteral("A"), {Qt::Key_A, QStringLiteral("A"), true}},
        {QStringLiteral("b"), {Qt::Key_B, QStringLiteral("b"), false}},
        {QStringLiteral("1"), {Qt::Key_1, QStringLiteral("1"), false}},
        {QStringLiteral("!"), {Qt::Key_1, QStringLiteral("!"), true}},
        {QStringLiteral("("), {Qt::Key_9, QStringLiteral("("), true}},
        {QStringLiteral("~"), {Qt::Key_QuoteLeft, QStringLiteral("~"), true}},
        {QStringLiteral("\""), {Qt::Key_Apostrophe, QStringLiteral("\""), true}},
        {QStringLiteral(" "), {Qt::Key_Space, QStringLiteral(" "), false}},
        {QStringLiteral("\n"), {Qt::Key_Return, QStringLiteral("\r"), false}},
        {QString::fromUtf8("é"), {0, QString::fromUtf8("é"), false}},
        // A CR LF pair is one character and not Return.
        {QStringLiteral("\r\n"), {0, QStringLiteral("\r\n"), false}},
    };
    for (const auto& c : cases) EXPECT_EQ(browserkeys::forCharacter(c.grapheme), c.stroke) << c.grapheme.toStdString();
}

TEST(BrowserKeyTables, GraphemesKeepClustersWhole) {
    const QString family = QString::fromUtf8("👩‍👩‍👧");
    EXPECT_EQ(browserkeys::graphemes(QStringLiteral("Ab1!")).size(), 4);
    EXPECT_EQ(browserkeys::graphemes(family + QStringLiteral("x\r\n")),
              (QStringList{family, QStringLiteral("x"), QStringLiteral("\r\n")}));
}

TEST(BrowserKeyTables, NamedKeysIgnoreCaseAndListAllSixteen) {
    EXPECT_EQ(browserkeys::named(QStringLiteral("Enter"))->key, Qt::Key_Return);
    EXPECT_EQ(browserkeys::named(QStringLiteral("ESC"))->key, Qt::Key_Escape);
    EXPECT_FALSE(browserkeys::named(QStringLiteral("F5")));
    EXPECT_EQ(browserkeys::names().size(), 16);
    EXPECT_EQ(
        browserkeys::unknownKeyMessage(QStringLiteral("F5")),
        QStringLiteral("unknown key F5 (known: arrowdown, arrowleft, arrowright, arrowup, backspace, delete, end, "
                       "enter, esc, escape, home, pagedown, pageup, return, space, tab)"));
}

}  // namespace
}  // namespace tarnwick

// The two forms of wiki links and embeds, and the way back with identifiers.

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include "Quillset/TextView/TextFormats.h"
#include "Quillset/TextView/WikiLinkService.h"

namespace quillset {
namespace {

using Key = WikiLinkService::RangeKey;

WikiLinkService::NameLookup names(std::map<QString, QString> table, QStringList* asked = nullptr) {
    return [table, asked](const QString& id) -> std::optional<QString> {
        if (asked) asked->append(id);
        const auto it = table.find(id);
        return it == table.end() ? std::nullopt : std::optional<QString>(it->second);
    };
}

TEST(WikiLinkService, StorageToDisplayCases) {
    const std::map<QString, QString> table{{"a1", "Beta"}, {"bad", "x]y"}, {"bar", "x|y"}, {"p7", "Photo"}};
    struct Case {
        const char* storage;
        const char* display;
        size_t links;
    } cases[] = {
        {"[[Alpha|a1]]", "[[Beta]]", 1},
        {"![[Pic|p7]] end", "![[Photo]] end", 1},
        {"[[Alpha]]", "[[Alpha]]", 1},
        {"[[Alpha|]]", "[[Alpha|]]", 0},  // a bar then the brackets is no link
        {"[[Alpha|bad]] [[Alpha|bar]]", "[[Alpha]] [[Alpha]]", 2},
        {"[[Alpha|a1|x]]", "[[Beta]]", 1},
        {"[[Al\npha|a1]]", "[[Al\npha|a1]]", 0},
        {"x [[a|a1]] y ![[b|zz]] z", "x [[Beta]] y ![[b]] z", 2},
        {"x [[[a|zz]]", "x [[[a]]", 1},  // a name may hold a single "["
    };
    for (const Case& c : cases) {
        const auto state = WikiLinkService::makeDisplayState(QString::fromUtf8(c.storage), names(table));
        EXPECT_EQ(state.display, QString::fromUtf8(c.display)) << c.storage;
        EXPECT_EQ(state.metadata.size(), c.links) << c.storage;
        // Back with the metadata, display unchanged and names as stored: the stored text again.
        const auto unnamed = WikiLinkService::makeDisplayState(QString::fromUtf8(c.storage), nullptr);
        const auto back = WikiLinkService::makeStorageState(unnamed.display, unnamed.metadata, nullptr);
        EXPECT_EQ(back.storage, QString::fromUtf8(c.storage)) << c.storage;
    }
}

TEST(WikiLinkService, MetadataAndLookupKeys) {
    QStringList asked;
    const auto state =
        WikiLinkService::makeDisplayState(QStringLiteral("[[Alpha|a1]] [[Plain]] [[N|||k]]"), names({}, &asked));
    EXPECT_EQ(state.display, QStringLiteral("[[Alpha]] [[Plain]] [[N]]"));
    ASSERT_EQ(state.metadata.count(Key(0, 9)), 1u);
    EXPECT_EQ(state.metadata.at(Key(0, 9)).id, QStringLiteral("a1"));
    EXPECT_EQ(state.metadata.at(Key(0, 9)).storageRange, (Range{0, 12}));
    EXPECT_EQ(state.metadata.at(Key(10, 9)).id, std::nullopt);
    EXPECT_EQ(state.metadata.at(Key(20, 5)).id, QStringLiteral("||k"));
    // Not asked for the link without identifier; leading empty parts skipped.
    EXPECT_EQ(asked, (QStringList{"a1", "k"}));
    const auto embed = WikiLinkService::makeDisplayState(QStringLiteral("x![[Pic|p7]]"), nullptr);
    EXPECT_EQ(embed.metadata.begin()->first, Key(1, 8));  // the key covers the "!"
}

TEST(WikiLinkService, DisplayBackToStorage) {
    // No "[[": unchanged, no metadata.
    const auto plain = WikiLinkService::makeStorageState(QStringLiteral("a [b] ]]"), {}, nullptr);
    EXPECT_EQ(plain.storage, QStringLiteral("a [b] ]]"));
    EXPECT_TRUE(plain.metadata.empty());
    // Broken by a line break or closed by one bracket: no link.
    EXPECT_TRUE(WikiLinkService::displayLinkRanges(QStringLiteral("[[a\nb]] [[c]x")).empty());
    const auto ranges = WikiLinkService::displayLinkRanges(QStringLiteral("![[p]] [[a|b [c]] [[]]"));
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], (WikiLinkService::LinkRange{{0, 6}, true}));
    EXPECT_EQ(ranges[1], (WikiLinkService::LinkRange{{7, 10}, false}));
    EXPECT_EQ(ranges[2], (WikiLinkService::LinkRange{{18, 4}, false}));
    // Text typed before a link moves it off its old key: the identifier
    // comes from the document's property on the link's characters.
    const auto state = WikiLinkService::makeDisplayState(QStringLiteral("[[Alpha|a1]]"), nullptr);
    QTextDocument doc(QStringLiteral("xx[[Alpha]]"));
    QTextCursor c(&doc);
    c.setPosition(2);
    c.setPosition(11, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setProperty(textformat::wikiLinkIDProperty, QStringLiteral("a1"));
    c.mergeCharFormat(f);
    EXPECT_EQ(WikiLinkService::makeStorageState(doc.toPlainText(), state.metadata, nullptr).storage,
              QStringLiteral("xx[[Alpha]]"));
    const auto moved = WikiLinkService::makeStorageState(doc.toPlainText(), state.metadata, &doc);
    EXPECT_EQ(moved.storage, QStringLiteral("xx[[Alpha|a1]]"));
    EXPECT_EQ(moved.metadata.at(Key(2, 9)).storageRange, (Range{2, 12}));
    // A bar typed inside a shown link is part of the name.
    EXPECT_EQ(WikiLinkService::makeStorageState(QStringLiteral("[[Al|x]]"), {{Key(0, 8), {QStringLiteral("a1"), {}}}},
                                                nullptr)
                  .storage,
              QStringLiteral("[[Al|x|a1]]"));
}

TEST(WikiLinkService, FragmentsClicksAndCaret) {
    const auto f = WikiLinkService::displayFragmentAndID(QStringLiteral("![[Pic|p7]]"));
    EXPECT_EQ(f.fragment, QStringLiteral("![[Pic]]"));
    EXPECT_EQ(f.id, QStringLiteral("p7"));
    EXPECT_EQ(WikiLinkService::caretRangeAfterReplacing({4, 3}, QStringLiteral("[[Name|id]]")), (Range{12, 0}));
    QTextDocument doc(QStringLiteral("[[A]]"));
    EXPECT_EQ(WikiLinkService::resolveIdentifier(QStringLiteral("value"), &doc, 1), QStringLiteral("value"));
    EXPECT_EQ(WikiLinkService::resolveIdentifier(QUrl(QStringLiteral("https://x")), &doc, 1), std::nullopt);
}

// A line of 200,000 "[" (and the like) once made both scans quadratic: each
// failed attempt rescanned to the line end. The matches stay the same.
TEST(WikiLinkService, LongBracketLinesFindTheSameLinks) {
    const QString brackets(200000, u'[');
    const QString text = brackets + QStringLiteral("[[a|id]] x [[b]]");
    const auto state = WikiLinkService::makeDisplayState(text, nullptr);
    EXPECT_EQ(state.display, brackets + QStringLiteral("[[a]] x [[b]]"));
    // The first "[[" opens the link; the brackets after it are its name.
    ASSERT_EQ(state.metadata.size(), 2u);
    EXPECT_EQ(state.metadata.begin()->first, Key(0, 200005));
    const auto back = WikiLinkService::makeStorageState(state.display, state.metadata, nullptr);
    EXPECT_EQ(back.storage, text);
    const QString bars = QStringLiteral("[[") + QString(100000, u'|') + QStringLiteral("]x");
    EXPECT_TRUE(WikiLinkService::makeDisplayState(bars.repeated(2), nullptr).metadata.empty());
}

}  // namespace
}  // namespace quillset

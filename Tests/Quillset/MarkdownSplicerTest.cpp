#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <functional>

#include "Quillset/Render/MarkdownSplicer.h"

using namespace quillset;

namespace {

using Normalizer = std::function<QString(const QString&)>;

// What a web editor does to markdown it did not touch: one bullet character,
// one strong marker, two LFs between blocks, an LF at the end.
QString pageForm(const QString& md) {
    QString s = md;
    s.replace(QRegularExpression(u"(?m)^\\* "_qs), u"- "_qs);
    s.replace(QRegularExpression(u"__(\\w+)__"_qs), u"**\\1**"_qs);
    s.replace(QRegularExpression(u"\\n{2,}"_qs), u"\n\n"_qs);
    return s + u"\n"_qs;
}

std::optional<MarkdownSplicer> armed(const QString& source, const Normalizer& normalize) {
    const MarkdownSplicer::Sources runs = MarkdownSplicer::groupSources(source);
    QStringList normalized;
    for (const QString& t : runs.texts) normalized.push_back(normalize(t));
    return MarkdownSplicer::make(source, runs.groups, normalized);
}

TEST(MarkdownSplicerTest, SpliceKeepsUntouchedBlocks) {
    const QString source = u"# T\n\n* one\n* two\n\n\n__strong__ text\n\nlast\n"_qs;
    struct Case {
        const char* name;
        std::function<QString(QString)> edit;  // applied to the page's form of the source
        const char* result;
    } cases[] = {
        {"untouched", [](QString s) { return s; }, "# T\n\n* one\n* two\n\n\n__strong__ text\n\nlast\n"},
        {"one block edited", [](QString s) { return s.replace(u"**strong**"_qs, u"*new*"_qs); },
         "# T\n\n* one\n* two\n\n*new* text\n\nlast\n"},
        {"middle block deleted", [](QString s) { return s.replace(u"**strong** text\n\n"_qs, u""_qs); },
         "# T\n\n* one\n* two\n\nlast\n"},
        {"block added at the end", [](QString s) { return s + u"\nadded\n"_qs; },
         "# T\n\n* one\n* two\n\n\n__strong__ text\n\nlast\n\nadded\n"},
        {"last block edited", [](QString s) { return s.replace(u"last"_qs, u"final"_qs); },
         "# T\n\n* one\n* two\n\n\n__strong__ text\n\nfinal\n\n"},
    };
    const std::optional<MarkdownSplicer> splicer = armed(source, pageForm);
    ASSERT_TRUE(splicer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splicer->splice(c.edit(pageForm(source))).toStdString(), c.result);
    }
}

TEST(MarkdownSplicerTest, RunsAndRepeats) {
    // The page joins the two paragraphs of the source into one, and splits
    // the other into two; both still match their source runs.
    const auto joinAndSplit = [](const QString& md) {
        QString s = md;
        s.replace(u"a\n\nb"_qs, u"a b"_qs);
        s.replace(u"c d"_qs, u"c\n\nd"_qs);
        return s;
    };
    const std::optional<MarkdownSplicer> s1 = armed(u"a\n\nb\n\n\nc d"_qs, joinAndSplit);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->splice(u"a b\n\nc\n\nd"_qs).toStdString(), "a\n\nb\n\n\nc d");

    // Two identical paragraphs: after a match ending at source block e the
    // run starting at e is taken, so each copy keeps its own separator.
    const QString repeated = u"x\n\n\nsame\n\n\n\nsame\n"_qs;
    const std::optional<MarkdownSplicer> s2 = armed(repeated, pageForm);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->splice(u"x\n\nsame\n\nsame\n"_qs), repeated);
    EXPECT_EQ(s2->splice(u"y\n\nsame\n\nsame\n"_qs).toStdString(), "y\n\nsame\n\n\n\nsame\n");
    // With the first block deleted, "same" follows "x" as the later copy does.
    const std::optional<MarkdownSplicer> s3 = armed(u"same\n\nx\n\n\nsame\n"_qs, pageForm);
    ASSERT_TRUE(s3);
    EXPECT_EQ(s3->splice(u"x\n\nsame\n"_qs).toStdString(), "x\n\n\nsame\n");
}

TEST(MarkdownSplicerTest, IdentityGivesTheSourceBack) {
    const QString cases[] = {
        u"a\n\n  \n\tb\n"_qs,  // spaces on a blank line between blocks are lost
        u"---\nt: 1\n---\n# h\n\n```\nx\n\n\ny\n```\n\n| a |\n"_qs,
        u"```\nnever closed\n\nstill code"_qs,
        u"p\n\n\n\n"_qs,
        // An open fence ending in a blank line; its key used to keep the LF the
        // normalised texts lost, so the separator before it became two LFs.
        u"a\n\n\n```\nx\n\n"_qs,
    };
    for (const QString& source : cases) {
        SCOPED_TRACE(source.toStdString());
        const std::optional<MarkdownSplicer> s = armed(source, [](const QString& t) { return t; });
        ASSERT_TRUE(s);
        QString expected = source;
        expected.replace(QRegularExpression(u"\\n[ \\t]+\\n"_qs), u"\n\n"_qs);
        EXPECT_EQ(s->splice(source).toStdString(), expected.toStdString());
    }
    // The page's output of one LF is an empty block that never matches.
    EXPECT_EQ(armed(u"a"_qs, pageForm)->splice(u"\n"_qs), u"\n"_qs);
}

TEST(MarkdownSplicerTest, RefusesSourcesItCannotSplice) {
    EXPECT_FALSE(armed(u""_qs, pageForm));
    EXPECT_FALSE(armed(u"\na"_qs, pageForm));
    EXPECT_FALSE(armed(u"  \n"_qs, pageForm));
    EXPECT_FALSE(MarkdownSplicer::make(u"a\n\nb"_qs, {{0, 1}}, {}));
    EXPECT_FALSE(MarkdownSplicer::make(u"a\n\nb"_qs, {{1, 2}}, {u"x"_qs}));
    EXPECT_FALSE(MarkdownSplicer::make(u"a\n\nb"_qs, {{0, 0}}, {u"x"_qs}));
}

TEST(MarkdownSplicerTest, BlocksAndGroups) {
    using K = MarkdownSplicer::Kind;
    using B = MarkdownSplicer::Block;
    EXPECT_EQ(MarkdownSplicer::scanBlocks(u"\n\n# h\ntext\n\n\n> q\n"_qs),
              (std::vector<B>{{u"# h\ntext"_qs, u"\n\n\n"_qs, K::heading}, {u"> q"_qs, u"\n"_qs, K::quote}}));
    EXPECT_EQ(MarkdownSplicer::scanBlocks(u"---\na\n"_qs), (std::vector<B>{{u"---\na"_qs, u"\n"_qs, K::other}}));
    EXPECT_EQ(MarkdownSplicer::scanBlocks(u"---\na\n...\nb"_qs),
              (std::vector<B>{{u"---\na\n..."_qs, u"\n"_qs, K::frontmatter}, {u"b"_qs, u""_qs, K::other}}));
    EXPECT_EQ(MarkdownSplicer::scanBlocks(u"\n"_qs), (std::vector<B>{{u""_qs, u"\n"_qs, K::other}}));
    // A fence opened inside a paragraph keeps its blank lines in the block.
    EXPECT_EQ(MarkdownSplicer::scanBlocks(u"p\n~~~~\n\n~~~\n~~~~\n\nq"_qs).size(), 2u);

    const MarkdownSplicer::Sources s = MarkdownSplicer::groupSources(u"a\n\nb\n\n\nc\n\nd"_qs);
    EXPECT_EQ(s.groups, (std::vector<MarkdownSplicer::Group>{
                            {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}}));
    EXPECT_EQ(s.texts[5], u"b\n\n\nc"_qs);
    EXPECT_EQ(s.texts[8], u"b\n\n\nc\n\nd"_qs);
}

TEST(MarkdownSplicerTest, LineRules) {
    struct Case {
        QString line;
        std::optional<MarkdownSplicer::Fence> fence;
        MarkdownSplicer::Kind kind;
    } cases[] = {
        {u"    ```"_qs, std::nullopt, MarkdownSplicer::Kind::other},
        {u"``` js"_qs, MarkdownSplicer::Fence{u'`', 3}, MarkdownSplicer::Kind::fence},
        {u"```a`b"_qs, std::nullopt, MarkdownSplicer::Kind::other},
        {u"~~~~ `x`"_qs, MarkdownSplicer::Fence{u'~', 4}, MarkdownSplicer::Kind::fence},
        {u"- item"_qs, std::nullopt, MarkdownSplicer::Kind::list},
        {u"-item"_qs, std::nullopt, MarkdownSplicer::Kind::other},
        {u"-"_qs, std::nullopt, MarkdownSplicer::Kind::other},
        {u"1."_qs, std::nullopt, MarkdownSplicer::Kind::list},
        {u"2)"_qs, std::nullopt, MarkdownSplicer::Kind::list},
        {u"\u0663. arabic-indic"_qs, std::nullopt, MarkdownSplicer::Kind::list},
        {u"1 x"_qs, std::nullopt, MarkdownSplicer::Kind::other},
        {u"12"_qs, std::nullopt, MarkdownSplicer::Kind::other},
        {u"---"_qs, std::nullopt, MarkdownSplicer::Kind::other},
        {u"* * *"_qs, std::nullopt, MarkdownSplicer::Kind::list},
        {u"     # deep"_qs, std::nullopt, MarkdownSplicer::Kind::heading},
        {u"> q"_qs, std::nullopt, MarkdownSplicer::Kind::quote},
        {u"|a|"_qs, std::nullopt, MarkdownSplicer::Kind::table},
        {u"<div>"_qs, std::nullopt, MarkdownSplicer::Kind::html},
        {u"   "_qs, std::nullopt, MarkdownSplicer::Kind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(MarkdownSplicer::fenceOpen(c.line), c.fence);
        EXPECT_EQ(MarkdownSplicer::classify(c.line), c.kind);
    }
    EXPECT_FALSE(MarkdownSplicer::isFenceClose(u"```"_qs, u'`', 4));
    EXPECT_TRUE(MarkdownSplicer::isFenceClose(u"````  "_qs, u'`', 3));
    EXPECT_TRUE(MarkdownSplicer::isFenceClose(u"   ```\t"_qs, u'`', 3));
    EXPECT_FALSE(MarkdownSplicer::isFenceClose(u"    ```"_qs, u'`', 3));
    EXPECT_FALSE(MarkdownSplicer::isFenceClose(u"``` x"_qs, u'`', 3));
}

}  // namespace

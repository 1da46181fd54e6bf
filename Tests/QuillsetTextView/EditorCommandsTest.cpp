// The editor's commands: typing aids, formatting, find and replace over the
// command bus, wiki-link names kept current and the picker's replacement.

#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "Quillset/Style/NotificationHub.h"
#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/MarkdownListInput.h"

namespace quillset::test {
namespace {

// "|" marks the caret; "«" and "»" a selection.
struct Marked {
    QString text;
    Range selection;
};

// Strips the markers and returns their place as a range in the remaining text. The closing marker
// is looked up after the opening one is removed, so its index already fits the stripped text:
// "a«b»c" gives "abc" with {1, 1}. The input needs one bar or one pair of quotes, and a bar wins,
// so a text with a bar of its own cannot be written this way.
Marked unmark(QString s) {
    if (const qsizetype bar = s.indexOf(u'|'); bar >= 0) return {s.remove(bar, 1), {bar, 0}};
    const qsizetype open = s.indexOf(u'«');
    s.remove(open, 1);
    const qsizetype close = s.indexOf(u'»');
    s.remove(close, 1);
    return {s, {open, close - open}};
}

// The reverse of unmark, built from what the view displays and not from the stored text.
QString mark(const Host& host) {
    QString s = host.display();
    const Range r = host.view()->selectedRange();
    if (r.len == 0) return s.insert(r.loc, u'|');
    // The end marker goes in first; inserting at the start would shift the end by one.
    s.insert(r.end(), u'»');
    return s.insert(r.loc, u'«');
}

// Sends one key at a time, so the typing rules run after each character: "->" arrives as "-" and
// then ">", and "[[" as two separate brackets.
void press(Host& host, const QString& keys) {
    for (QChar c : keys) {
        if (c == u'\n') {
            host.key(Qt::Key_Return);
        } else if (c == u'\t') {
            host.key(Qt::Key_Tab);
        } else {
            host.type(QString(c));
        }
    }
}

// Return continues the line's marker: 9 becomes 10, a ticked box comes back empty, a bullet sign
// turns into "- " and quote marks are repeated. On an item or quote without text it removes the
// marker instead. 9223372036854775807 is the largest signed 64-bit number, so it has no successor
// and the next item gets a dash. Return after an opening fence adds the closing one unless it
// exists already, and inside a fenced block a list is not continued.
TEST(EditorCommands, TypingAids) {
    struct Case {
        const char* before;
        const char* keys;
        const char* after;
        // False switches autoClosePairsEnabled off for the row. Single brackets then stay open,
        // but "[[" is still completed to "[[|]]".
        bool pairs = true;
    };
    // Tab stops at three levels, and six spaces already count as three. Inside inline code Tab
    // types a tab and "->" stays as it is; a ">" that replaces a selection makes no arrow either.
    // Text typed right behind a picture embed goes to the start of the next line, and text typed
    // right before one goes to the end of the line above, so the embed keeps its line to itself.
    const Case cases[] = {
        {"1. one|", "\n", "1. one\n2. |"},
        {"9. x|", "\n", "9. x\n10. |"},
        {"1. one|", "\n\n", "1. one\n|"},
        {"- [x] done|", "\n", "- [x] done\n- [ ] |"},
        {"3. [X] t|", "\n", "3. [X] t\n4. [ ] |"},
        {"\u2022 a|", "\n", "\u2022 a\n- |"},
        {"  * a|", "\n", "  * a\n  * |"},
        {"+ a|", "\n", "+ a\n+ |"},
        {"- ab|cd", "\n", "- ab\n- |cd"},
        {"9223372036854775807. big|", "\n", "9223372036854775807. big\n- |"},
        {"> q|", "\n", "> q\n> |"},
        {" > > q|", "\n", " > > q\n > > |"},
        {"x\n> |", "\n", "x\n|"},
        {"```js|", "\n", "```js\n|\n```"},
        {"```js|\ntext\n```", "\n", "```js\n|\ntext\n```"},
        {"```\n- a|\n```", "\n", "```\n- a\n|\n```"},
        {"- a|", "\t", "\t- a|"},
        {"\t\t- a|", "\t", "\t\t\t- a|"},
        {"\t\t\t- a|", "\t", "\t\t\t- a|"},
        {"      - a|", "\t", "      - a|"},
        {"plain|", "\t", "plain\t|"},
        {"a|", "->", "a\u2192|"},
        {"`x-|`", ">", "`x->|`"},
        {"-«x»", ">", "->|"},
        {"- `a|`", "\t", "- `a\t|`"},
        {"|", "[", "[|]"},
        {"|", "[[", "[[|]]"},
        {"|", "(", "(|)"},
        {"|", "{", "{|}"},
        {"|", "(", "(|", false},
        {"|", "[", "[|", false},
        {"|", "[[", "[[|]]", false},
        {"![[a.png]]|\nnext", "x", "![[a.png]]\nx|next"},
        {"a\n|![[a.png]]", "x", "ax|\n![[a.png]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const Marked before = unmark(QString::fromUtf8(c.before));
        Host host(before.text);
        if (!c.pairs) {
            host.configuration.lists.autoClosePairsEnabled = false;
            // The host was built with the default setting, so the changed configuration needs a
            // render to reach the editor.
            host.render();
        }
        host.select(before.selection.loc, before.selection.len);
        press(host, QString::fromUtf8(c.keys));
        EXPECT_EQ(mark(host), QString::fromUtf8(c.after));
    }
}

TEST(EditorCommands, QuotePasteAndIndentLevels) {
    // The caret at 3 is in the quoted line, so the second pasted line gets "> " while the first
    // simply joins the line at the caret. Outside a quote, or with a caret past the end such as 9
    // in a text of three characters, the paste comes back unchanged.
    EXPECT_EQ(MarkdownLists::blockquoteContinuedPaste(QStringLiteral("x\ny"), 3, u"> q"), QStringLiteral("x\n> y"));
    EXPECT_EQ(MarkdownLists::blockquoteContinuedPaste(QStringLiteral("x\ny"), 1, u"q"), QStringLiteral("x\ny"));
    EXPECT_EQ(MarkdownLists::blockquoteContinuedPaste(QStringLiteral("x\ny"), 9, u"> q"), QStringLiteral("x\ny"));
    // A tab is one level and two spaces are another; in the next check the third space is left
    // over and adds nothing.
    EXPECT_EQ(MarkdownLists::indentLevel(u"\t  "), 2);
    EXPECT_EQ(MarkdownLists::indentLevel(u"   "), 1);
}

TEST(EditorCommands, Formatting) {
    using C = NativeTextViewCoordinator;
    struct Case {
        const char* before;
        std::function<void(C&)> command;
        const char* after;
    };
    // Carries the link target under the key "url"; the link and image commands write it between
    // the parentheses.
    const Notification url{QString(), {{QStringLiteral("url"), QStringLiteral("notes.md")}}};
    // Inside or right behind existing marks a command takes its own marks away and selects the
    // text. With three asterisks bold removes two and leaves one, and italic removes one and
    // leaves two.
    const auto bold = [](C& c) { c.didMarkdownBold(); };
    const auto italic = [](C& c) { c.didMarkdownItalic(); };
    // Without a selection italic wraps the word around the caret, while bold between spaces puts
    // in an empty pair with the caret inside. Spaces at the edges of a selection stay outside the
    // marks, and a selection of nothing but spaces gets an empty pair behind it. A heading command
    // drops the line's indentation and old hashes before writing its own, and level -1 changes
    // nothing. Code blocks and rules add the line breaks they need to stand on their own lines.
    const Case cases[] = {
        {"**wo|rd**", bold, "«word»"},
        {"**word**|", bold, "«word»"},
        {"***x|***", bold, "*«x»*"},
        {"***x|***", italic, "**«x»**"},
        {"fo|o_bar baz", italic, "*fo|o_bar* baz"},
        {"a | b", bold, "a **|** b"},
        {"wo|rd", [](C& c) { c.didMarkdownHighlight(); }, "wo==|==rd"},
        {"==wo|rd==", [](C& c) { c.didMarkdownHighlight(); }, "«word»"},
        {"«  text  »", bold, "  **«text»**  "},
        {"«   »", bold, "   **|**"},
        {"«\U0001F600»", bold, "**«\U0001F600»**"},
        {"a«b»c", [](C& c) { c.didMarkdownStrikethrough(); }, "a~~«b»~~c"},
        {"x|", [](C& c) { c.didMarkdownInlineCode(); }, "`x|`"},
        {"   ### Ti|tle", [](C& c) { c.applyHeading(2); }, "## «Title»"},
        {"#tag |x\nnext", [](C& c) { c.applyHeading(2); }, "## «tag x»\nnext"},
        {"a|", [](C& c) { c.applyHeading(-1); }, "a|"},
        {"- it|em", [](C& c) { c.didMarkdownOrderedList(); }, "1. «- item»"},
        {"- it|em", [](C& c) { c.didMarkdownUnorderedList(); }, "- «item»"},
        {"text|", [](C& c) { c.didMarkdownBlockquote(); }, "> |text"},
        {"> te|xt", [](C& c) { c.didMarkdownBlockquote(); }, "te|xt"},
        {"|", [](C& c) { c.didMarkdownLink(); }, "[|]()"},
        {"|", [&url](C& c) { c.didMarkdownLink(&url); }, "[|](notes.md)"},
        {"«ab»", [&url](C& c) { c.didMarkdownLink(&url); }, "[ab](notes.md)|"},
        {"«ab»", [&url](C& c) { c.didMarkdownImage(&url); }, "![](notes.md)|"},
        {"ab|cd", [](C& c) { c.didMarkdownCodeBlock(); }, "ab\n```\n|\n```\ncd"},
        {"|", [](C& c) { c.didMarkdownCodeBlock(); }, "```\n|\n```\n"},
        {"ab|", [](C& c) { c.didMarkdownHorizontalRule(); }, "ab\n---\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const Marked before = unmark(QString::fromUtf8(c.before));
        Host host(before.text);
        host.select(before.selection.loc, before.selection.len);
        c.command(host.coordinator());
        Host::drain();
        EXPECT_EQ(mark(host), QString::fromUtf8(c.after));
        // No row contains a wiki link with an id, so the stored and the displayed text have to be
        // equal.
        EXPECT_EQ(host.text, host.display());
    }
    // The underscore belongs to the word, so the range covers all seven characters of "foo_bar".
    EXPECT_EQ(C::wordRange(2, u"foo_bar baz"), (Range{0, 7}));
    // Position 2 lies between the two spaces and touches no word; in the next check 9 is past the
    // end of the text.
    EXPECT_EQ(C::wordRange(2, u"a  b"), std::nullopt);
    EXPECT_EQ(C::wordRange(9, u"a"), std::nullopt);
}

// Notifications received under one name.
struct Listener {
    // The callback holds this object's address, so a Listener must stay where it was built.
    explicit Listener(const QString& name) {
        token = NotificationHub::shared().addObserver(
            name, nullptr, [this](const Notification& n) { received.push_back(n.userInfo); });
    }
    // Without the removal the shared hub would go on calling into a destroyed object.
    ~Listener() { NotificationHub::shared().removeObserver(token); }
    NotificationHub::Token token;
    std::vector<QVariantMap> received;
};

// The hub is shared by all editors in the process, so the prefix is what keeps their requests
// apart: "b1" gives "b1.applyBoldRequest". Only the fields that these tests use are set.
MarkdownEditorBus busNamed(const QString& prefix) {
    MarkdownEditorBus bus;
    const auto n = [&prefix](const char* field) { return prefix + u'.' + QString::fromLatin1(field); };
    bus.applyBoldRequest = n("applyBoldRequest");
    bus.applyHeadingRequest = n("applyHeadingRequest");
    bus.selectionBoldDidChange = n("selectionBoldDidChange");
    bus.findQuery = n("findQuery");
    bus.findResults = n("findResults");
    bus.replaceCurrent = n("replaceCurrent");
    bus.replaceAll = n("replaceAll");
    bus.findClearHighlights = n("findClearHighlights");
    return bus;
}

struct BusHost : Host {
    BusHost(QString text, const QString& prefix) : Host(std::move(text)) {
        configuration.services.bus = busNamed(prefix);
        // The base class is built before the bus names are set, so a second step has to hand them
        // to the editor.
        render();
    }
    void post(const char* field, const QVariantMap& info = {}) {
        // The prefix is fixed to "b1" here, whatever the constructor was given, so a host that is
        // to react to post must be created with "b1".
        NotificationHub::shared().post(QStringLiteral("b1.") + QString::fromLatin1(field), info);
        drain();
    }
};

TEST(EditorCommands, BusRequestsReachOnlyTheirEditor) {
    BusHost first(QStringLiteral("word"), QStringLiteral("b1"));
    Host second(QStringLiteral("word"));
    second.configuration.services.bus = busNamed(QStringLiteral("b2"));
    second.render();
    first.select(2);
    second.select(2);
    // Both editors have the same text and caret, so the different bus names alone decide which one
    // changes.
    first.post("applyBoldRequest");
    EXPECT_EQ(first.text, QStringLiteral("**word**"));
    EXPECT_EQ(second.text, QStringLiteral("word"));
    // "level" as text is no level; an integer is.
    first.post("applyHeadingRequest", {{QStringLiteral("level"), QStringLiteral("3")}});
    EXPECT_EQ(first.text, QStringLiteral("**word**"));
    first.post("applyHeadingRequest", {{QStringLiteral("level"), 3}});
    EXPECT_EQ(first.text, QStringLiteral("### **word**"));
    // A name taken off the bus is no longer observed.
    first.configuration.services.bus.applyBoldRequest.reset();
    first.render();
    first.post("applyBoldRequest");
    EXPECT_EQ(first.text, QStringLiteral("### **word**"));
}

TEST(EditorCommands, SelectionStatesArePosted) {
    BusHost host(QStringLiteral("**b** x"), QStringLiteral("b1"));
    // Registered after the host is built, so the list holds only what later selection changes
    // post.
    Listener bold(QStringLiteral("b1.selectionBoldDidChange"));
    // Position 2 is between the opening marks and the b; position 7 further down is the end of the
    // text, outside the bold part.
    host.select(2);
    ASSERT_FALSE(bold.received.empty());
    EXPECT_TRUE(bold.received.back().value(QStringLiteral("isBold")).toBool());
    host.select(7);
    EXPECT_FALSE(bold.received.back().value(QStringLiteral("isBold")).toBool());
}

TEST(EditorCommands, FindIgnoresCaseAndAccents) {
    using C = NativeTextViewCoordinator;
    // Case and accents are folded on both sides, so E, e and é all match the query é.
    EXPECT_EQ(C::findMatches(QStringLiteral("é"), QStringLiteral("E e é x")).size(), 3u);
    EXPECT_EQ(C::findMatches(QStringLiteral("A"), QStringLiteral("a")), (std::vector<Range>{{0, 1}}));
    // The search goes on behind each match, so "aaaa" gives two hits and none at 1.
    EXPECT_EQ(C::findMatches(QStringLiteral("aa"), QStringLiteral("aaaa")), (std::vector<Range>{{0, 2}, {2, 2}}));
    EXPECT_TRUE(C::findMatches(QString(), QStringLiteral("abc")).empty());
    // Offsets are the text's, past decomposed and astral characters.
    EXPECT_EQ(C::findMatches(QStringLiteral("x"), QStringLiteral("e\u0301\U0001F600x")), (std::vector<Range>{{4, 1}}));

    BusHost host(QStringLiteral("E e é x"), QStringLiteral("b1"));
    Listener results(QStringLiteral("b1.findResults"));
    // There are three matches, so index 99 is out of range and the last match, the é at 4, becomes
    // the current one.
    host.post("findQuery", {{QStringLiteral("query"), QStringLiteral("é")}, {QStringLiteral("currentIndex"), 99}});
    ASSERT_EQ(results.received.size(), 1u);
    EXPECT_EQ(results.received[0].value(QStringLiteral("count")).toInt(), 3);
    const auto background = [&host](int64_t at) {
        return textformat::charFormatAt(host.view()->document(), at).background().color();
    };
    EXPECT_EQ(background(4), host.configuration.theme.findCurrentMatchHighlight);
    EXPECT_NE(background(0), host.configuration.theme.findCurrentMatchHighlight);
    // The other matches are painted as well, only in a different colour.
    EXPECT_NE(background(0).alpha(), 0);
    host.post("findClearHighlights");
    // A default brush still reports opaque black as its colour, so a missing highlight can be told
    // only by its style.
    EXPECT_EQ(textformat::charFormatAt(host.view()->document(), 4).background().style(), Qt::NoBrush);
    // An empty query still gets an answer, with a count of 0, so that a find bar can reset its
    // display.
    host.post("findQuery", {{QStringLiteral("query"), QString()}});
    EXPECT_EQ(results.received.back().value(QStringLiteral("count")).toInt(), 0);
}

TEST(EditorCommands, TheCurrentMatchIsScrolledIntoView) {
    QString text;
    // Eighty lines on each side put the needle outside the first view and leave room to scroll it
    // to any height.
    for (int i = 0; i < 80; ++i) text += QStringLiteral("line %1\n").arg(i);
    text += QStringLiteral("needle\n");
    for (int i = 0; i < 80; ++i) text += QStringLiteral("more %1\n").arg(i);
    BusHost host(text, QStringLiteral("b1"));
    ClampedScrollView* scroll = host.editor->scrollView();
    host.view()->recalcOverscroll(scroll, std::nullopt, QStringLiteral("test"));
    QApplication::processEvents();
    const double top = scroll->clipY();
    host.post("findQuery", {{QStringLiteral("query"), QStringLiteral("line 1\n")}});
    EXPECT_EQ(scroll->clipY(), top);  // already visible: the view stays
    host.post("findQuery", {{QStringLiteral("query"), QStringLiteral("needle")}});
    const std::optional<QRectF> shown =
        host.coordinator().viewRect({text.indexOf(QStringLiteral("needle")), 6}, host.coordinator().layoutBridge.get());
    ASSERT_TRUE(shown);
    EXPECT_GT(scroll->clipY(), top);
    // The match lands a fifth of the visible height below the top inset: in a view 300 high that
    // is 60 below it.
    EXPECT_NEAR(shown->top(), scroll->topContentInset + 0.2 * scroll->clipHeight(), 1.0);
}

TEST(EditorCommands, ReplaceOneOrAllAsSingleUndoSteps) {
    BusHost host(QStringLiteral("cat cat cat"), QStringLiteral("b1"));
    Listener results(QStringLiteral("b1.findResults"));
    // The index counts from 0, so 1 is the second "cat". The text is searched again afterwards,
    // which is why the posted count falls to 2.
    host.post("replaceCurrent", {{QStringLiteral("query"), QStringLiteral("cat")},
                                 {QStringLiteral("replacement"), QStringLiteral("dog")},
                                 {QStringLiteral("currentIndex"), 1}});
    EXPECT_EQ(host.text, QStringLiteral("cat dog cat"));
    EXPECT_EQ(results.received.back().value(QStringLiteral("count")).toInt(), 2);
    EXPECT_EQ(host.coordinator().undoManager(host.view())->undoActionName(), QStringLiteral("Replace"));

    // The replacement contains the query, so every hit must come from the text as it was before;
    // searching again after each change would find new ones without end.
    host.post("replaceAll",
              {{QStringLiteral("query"), QStringLiteral("a")}, {QStringLiteral("replacement"), QStringLiteral("aa")}});
    EXPECT_EQ(host.text, QStringLiteral("caat dog caat"));
    EXPECT_EQ(results.received.back().value(QStringLiteral("count")).toInt(), 4);  // twice the two before
    EXPECT_EQ(host.coordinator().undoManager(host.view())->undoActionName(), QStringLiteral("Replace All"));
    // A single undo must bring back both replaced places, not just the last one.
    host.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.text, QStringLiteral("cat dog cat"));

    // A read-only editor changes nothing and posts nothing.
    const size_t posted = results.received.size();
    host.view()->setReadOnly(true);
    host.post("replaceAll",
              {{QStringLiteral("query"), QStringLiteral("a")}, {QStringLiteral("replacement"), QStringLiteral("b")}});
    EXPECT_EQ(host.text, QStringLiteral("cat dog cat"));
    EXPECT_EQ(results.received.size(), posted);
}

TEST(EditorCommands, LeavingALinkShowsItsCurrentName) {
    // The stored text keeps the id, "[[Alpha|a1]]", and the displayed text hides it, "[[Alpha]]".
    // The first is host.text, the second host.display().
    Host host(QStringLiteral("[[Alpha|a1]] x"), {{"a1", "Alpha"}});
    // The cast is valid only while the host installs a TableResolver for the names passed to it;
    // another resolver type here would be undefined behaviour.
    auto* resolver = static_cast<TableResolver*>(host.configuration.services.wikiLinks.get());
    host.select(0);
    for (int i = 0; i < 3; ++i) host.key(Qt::Key_Right);  // inside the link
    // A bar separates name and id in the stored link, so this name would give "[[Ga|mma|a1]]" and
    // the id could no longer be read back.
    resolver->names[QStringLiteral("a1")] = QStringLiteral("Ga|mma");
    host.key(Qt::Key_End);
    EXPECT_EQ(host.display(), QStringLiteral("[[Alpha]] x"));  // an unsafe name is never written

    // The name is looked up when the caret leaves the link, so it has to go in once more before
    // End can trigger the change.
    host.select(0);
    for (int i = 0; i < 3; ++i) host.key(Qt::Key_Right);
    resolver->names[QStringLiteral("a1")] = QStringLiteral("Gamma");
    host.key(Qt::Key_End);
    EXPECT_EQ(host.display(), QStringLiteral("[[Gamma]] x"));
    EXPECT_EQ(host.text, QStringLiteral("[[Gamma|a1]] x"));
    EXPECT_EQ(host.caret(), 11);
    EXPECT_EQ(host.coordinator().undoManager(host.view())->undoActionName(), QStringLiteral("Update Link Name"));
    host.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.display(), QStringLiteral("[[Alpha]] x"));
    EXPECT_EQ(host.text, QStringLiteral("[[Alpha|a1]] x"));
}

TEST(EditorCommands, PickerReplacementAppliesOnce) {
    Host host(QStringLiteral("[[Al x"));
    InlineReplacementRequest request;
    request.id = QUuid::createUuid();
    request.documentId = host.documentId;
    // The four characters "[[Al" are the unfinished link that the picker's choice replaces.
    request.selection.displayRange = {0, 4};
    // The fragment is in stored form with its id; the view shows it without "|b2", and the caret
    // ends at 10, right behind the displayed embed.
    request.storageFragment = QStringLiteral("![[b.png|b2]]");
    request.isImageEmbedMode = true;
    host.pending = request;
    host.render();
    Host::drain();
    EXPECT_EQ(host.display(), QStringLiteral("![[b.png]] x"));
    EXPECT_EQ(host.text, QStringLiteral("![[b.png|b2]] x"));
    EXPECT_EQ(host.caret(), 10);
    // The editor clears the pending request once it is applied, so the next render does not find
    // it again.
    EXPECT_FALSE(host.pending.has_value());
    EXPECT_EQ(host.coordinator().undoManager(host.view())->undoActionName(), QStringLiteral("Insert Image Embed"));
    const size_t steps = host.coordinator().undoManager(host.view())->stepCount();
    // The request has the same id as the one already applied, so it must neither change the text
    // nor add an undo step.
    host.pending = request;  // resent
    host.render();
    Host::drain();
    EXPECT_EQ(host.display(), QStringLiteral("![[b.png]] x"));
    EXPECT_EQ(host.coordinator().undoManager(host.view())->stepCount(), steps);
    // A stale range changes nothing and still counts as applied.
    request.id = QUuid::createUuid();
    // The displayed text has 12 characters, so a range from 40 no longer fits. The id is recorded
    // all the same, which keeps the request from being tried again on each render.
    request.selection.displayRange = {40, 2};
    host.pending = request;
    host.render();
    Host::drain();
    EXPECT_EQ(host.display(), QStringLiteral("![[b.png]] x"));
    EXPECT_EQ(host.coordinator().lastAppliedInlineReplacementID, request.id);
}

// Takes its font and background from the plain highlighter and offers no coloured runs. What
// matters is the notification name, which makes the editor register an observer for appearance
// changes.
class AppearanceHighlighter final : public SyntaxHighlighter {
public:
    QFont codeFont(double size) override { return plain.codeFont(size); }
    QColor backgroundColor() override { return plain.backgroundColor(); }
    std::optional<std::vector<AttributeRun>> highlight(const QString&, const std::optional<QString>&) override {
        return std::nullopt;
    }
    std::optional<QString> appearanceDidChangeNotification() override { return QStringLiteral("test.appearance"); }
    PlainTextSyntaxHighlighter plain;
};

TEST(EditorCommands, AppearanceChangesRestyleTheirOwnEditor) {
    BusHost host(QStringLiteral("one two"), QStringLiteral("b1"));
    Host other(QStringLiteral("x"));
    host.configuration.services.syntaxHighlighter = std::make_shared<AppearanceHighlighter>();
    host.configuration.services.wikiLinks = std::make_shared<TableResolver>(std::map<QString, QString>{{"a", "b"}});
    host.render();  // a new fingerprint hands the services over
    EXPECT_EQ(host.coordinator().registeredAppearanceObserverName, QStringLiteral("test.appearance"));
    // A full restyle wipes the find highlight, so its background brush serves as the sign of
    // whether one has taken place.
    const auto painted = [&host] {
        return textformat::charFormatAt(host.view()->document(), 0).hasProperty(QTextFormat::BackgroundBrush);
    };
    host.post("findQuery", {{QStringLiteral("query"), QStringLiteral("one")}});
    ASSERT_TRUE(painted());
    // The third argument names the view that the change belongs to; the post without one, further
    // down, applies to this editor too.
    NotificationHub::shared().post(QStringLiteral("test.appearance"), {}, other.view());
    Host::drain();
    EXPECT_TRUE(painted());  // another editor's change
    NotificationHub::shared().post(QStringLiteral("test.appearance"));
    Host::drain();
    EXPECT_FALSE(painted());  // restyled whole
    // The plain highlighter names no notification, so after the render the old observer has to be
    // gone.
    host.configuration.services.syntaxHighlighter = std::make_shared<PlainTextSyntaxHighlighter>();
    host.configuration.services.wikiLinks = std::make_shared<TableResolver>(std::map<QString, QString>{});
    host.render();
    EXPECT_FALSE(host.coordinator().registeredAppearanceObserverName.has_value());
}

TEST(EditorCommands, ContextMenuLosesOnlyItsFontEntry) {
    Host host(QStringLiteral("x"));
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    // Two entries read "Font", one of them with a mnemonic mark. Three entries go in and two come
    // out, so just one of the two is removed.
    menu.addAction(QStringLiteral("&Font"));
    menu.addAction(QStringLiteral("Font"));
    QMenu* shown = host.coordinator().menuForEvent(host.view(), &menu, 0);
    // The menu is changed in place and the same object is returned.
    ASSERT_EQ(shown, &menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Copy"));
}

TEST(EditorCommands, PicturesAndPickersFollowTheCaret) {
    using C = NativeTextViewCoordinator;
    struct Case {
        const char* text;
        int64_t caret;
        bool onEmbed;
    };
    // Inside the embed the caret counts as being on it. Behind it, it counts only if the rest of
    // the line is blank: 14 in the first text is followed by " here" and fails, while 11 in
    // "![[a.png]]  " has just spaces around it and passes. The line break ends the embed's reach,
    // so the start of the next line is off it.
    const Case cases[] = {
        {"see ![[a.png]] here", 14, false},                                    // right after it, mid-sentence
        {"see ![[a.png]] here", 13, true},  {"![[a.png]]  \nnext", 11, true},  // alone on its line
        {"![[a.png]]\nnext", 11, false},    {"x\n![[a.png]]", 12, true},       // ends the text without a line break
        {"x\n![[a.png]]\n", 13, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        Host host(text);
        const C::ParsedDocument parsed = host.coordinator().parsedDocument(text);
        EXPECT_EQ(host.coordinator().imageEmbedToken(c.caret, parsed, text).has_value(), c.onEmbed);
    }
    // Two embeds on consecutive lines: only the caret's shows its markup.
    Host two(QStringLiteral("![[a.png]]\n![[b.png]]"));
    NativeTextViewCoordinator& c = two.coordinator();
    const C::ParsedDocument parsed = c.parsedDocument(two.display());
    c.activeTokenIndices = {0, 1};
    // The second embed starts at 11, so a caret at 12 is inside it and only token 1 may stay
    // active.
    c.filterImageEmbedActiveTokens(parsed, two.display(), 12);
    EXPECT_EQ(c.activeTokenIndices, (std::set<size_t>{1}));

    Host link(QStringLiteral("x [[Page]] y\n```\n[[Code]]\n```"));
    link.select(4);
    const std::optional<QRectF> onLink = link.coordinator().inlinePreviewRect(link.view());
    // The link starts at 2 and is 8 characters long with its brackets; with the caret inside, the
    // preview is placed at the whole link and not at the caret.
    const std::optional<QRectF> whole = link.coordinator().viewRect({2, 8}, link.coordinator().layoutBridge.get());
    ASSERT_TRUE(onLink && whole);
    EXPECT_EQ(*onLink, *whole);
    // Away from a link the rectangle is that of the empty range at the caret.
    link.select(1);
    EXPECT_EQ(link.coordinator().inlinePreviewRect(link.view()),
              link.coordinator().viewRect({1, 0}, link.coordinator().layoutBridge.get()));
    link.select(17);  // inside the fenced block's link: the caret's rectangle
    EXPECT_EQ(link.coordinator().inlinePreviewRect(link.view()),
              link.coordinator().viewRect({17, 0}, link.coordinator().layoutBridge.get()));
}

TEST(EditorCommands, CodeBlocksAwayFromTheCaretGetCopyTargets) {
    const QString text = QStringLiteral("```\none\n```\n\n```py\ntwo\n```\n\n```bash\nthree\n```\n");
    Host host(text);
    std::vector<CodeBlockSelection> reported;
    host.coordinator().onCodeBlockSelectionChange = [&](const std::vector<CodeBlockSelection>& b) { reported = b; };
    // Puts the caret into the second of three blocks. That one is being edited and is left out, so
    // the first and the third are reported.
    host.select(text.indexOf(QStringLiteral("two")));
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].language, std::nullopt);
    // The code comes without its fences but keeps its last line break.
    EXPECT_EQ(reported[0].code, QStringLiteral("one\n"));
    EXPECT_EQ(reported[1].language, QStringLiteral("bash"));
    EXPECT_LT(reported[0].id, reported[1].id);
    // A scroll reuses the cached tokens and moves every rectangle with it.
    const double before = reported[1].rect.y();
    // A height of 60 is less than the text needs, so there is something to scroll.
    host.editor->scrollView()->resize(500, 60);
    Host::drain();
    host.editor->scrollView()->scrollClipTo(host.editor->scrollView()->clipY() + 20);
    host.coordinator().updateCodeBlockSelection(host.view(), std::nullopt);
    ASSERT_EQ(reported.size(), 2u);
    // The rectangles are relative to the visible part, so scrolling down by 20 moves them up by
    // 20; the tolerance allows for rounding.
    EXPECT_NEAR(reported[1].rect.y(), before - 20, 0.5);
}

}  // namespace
}  // namespace quillset::test

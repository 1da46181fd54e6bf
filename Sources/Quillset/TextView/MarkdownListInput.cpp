/*
 * Looks at one typed character and the text around the caret, then either lets it land or makes
 * another edit in its place. handleInsertion screens the input, works out once whether the caret
 * is in code and branches on the character, passing Return to continueOnReturn. The edits of both
 * go through performEdit, which clamps the range. handleBlockAutoWrap is a separate entry for text
 * typed at a block's edge; it replaces text without clamping and answers with the opposite bool.
 * On either path a ProgrammaticEdit is alive while the view replaces characters.
 */
#include "Quillset/TextView/MarkdownListInput.h"

#include <QRegularExpression>
#include <limits>

#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/TextLines.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"

namespace quillset {

namespace {

// Q_ASSERT vanishes from release builds, so a broken pattern stops only a debug build; elsewhere
// it would simply match nothing.
QRegularExpression compiled(const char* pattern) {
    QRegularExpression re(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
    Q_ASSERT(re.isValid());
    return re;
}

// Capture 1 is the marker with any task box and the space after it; capture 2 is the number, unset
// for bullets. "  3. [x] milk" gives "3. [x] " and "3". The space after the marker may also be the
// line feed, so a match can reach past the line's visible text.
const QRegularExpression& listRegex() {
    static const QRegularExpression re = compiled(R"(^\s*((?:(\d+)\.|[-•*+])(?:\s+\[[ xX]\])?\s+))");
    return re;
}
// Capture 1 is the indent and capture 2 the run of signs with the gaps inside it, so "> > text"
// yields "> >" and nested quotes continue at the same depth.
const QRegularExpression& blockquoteRegex() {
    static const QRegularExpression re = compiled(R"(^( {0,3})(>+(?:[ \t]+>+)*)[ \t]*)");
    return re;
}
// A dash with text straight after it, such as "-milk", is not yet a list item, but Tab indents it
// all the same.
const QRegularExpression& dashNoSpaceRegex() {
    static const QRegularExpression re = compiled(R"(^\s*-(?!\s))");
    return re;
}
const QRegularExpression& leadingWhitespaceRegex() {
    static const QRegularExpression re = compiled(R"(^\s*)");
    return re;
}
// Not anchored, so it must be given the marker alone; run over a whole line it would also find
// brackets in the item's text.
const QRegularExpression& taskBoxRegex() {
    static const QRegularExpression re = compiled(R"(\[[ xX]\])");
    return re;
}
const QRegularExpression& fenceLineRegex() {
    static const QRegularExpression re = compiled(R"(^```\w*$)");
    return re;
}

// The guard that lets the aids' own edits past the coordinator's filter.
class ProgrammaticEdit {
public:
    // The cast gives null when the delegate is no such coordinator, and the guard then does
    // nothing. The edited range is in coordinates after the edit: its length is that of the new
    // text, not of the text replaced.
    ProgrammaticEdit(NativeTextView* view, Range edited)
        : coordinator_(dynamic_cast<NativeTextViewCoordinator*>(view->delegate)) {
        if (!coordinator_) return;
        coordinator_->isProgrammaticEdit = true;
        coordinator_->pendingEditedRange = edited;
    }
    // Lowers the flag outright instead of restoring an earlier value, so one guard must end before
    // the next begins.
    ~ProgrammaticEdit() {
        if (coordinator_) coordinator_->isProgrammaticEdit = false;
    }

private:
    NativeTextViewCoordinator* coordinator_;
};

// The location may equal the text's size, which is the caret after the last character.
Range lineOf(QStringView text, int64_t location) {
    return TextLines::lineRange(text, {std::clamp<int64_t>(location, 0, text.size()), 0});
}

// Returns false in every case, so a caller can hand the result straight on as "typed change
// dropped".
bool removeLinePrefixAndExit(NativeTextView* view, Range line, int64_t prefixLength) {
    const QString text = view->string();
    int64_t content = line.len;
    // The line feed is kept out of the removal: for "- \n" the list match covers 3 characters but
    // only 2 are content, and deleting all 3 would pull the next line up.
    if (content > 0 && text[line.end() - 1] == u'\n') --content;
    MarkdownLists::performEdit(view, {line.loc, std::min(content, prefixLength)}, QString());
    view->setSelectedRange({line.loc, 0});
    return false;
}

// The next item's marker, or nothing when the number or its successor
// leaves 64 bits (such an item continues as a bullet).
std::optional<QString> nextNumber(const QString& digits) {
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    if (!ok || n == std::numeric_limits<qlonglong>::max()) return std::nullopt;
    // Leading zeros are not carried over: "007" is followed by "8".
    return QString::number(n + 1);
}

// The fence check comes first because it must work with the helpers off and whatever inCode says.
// A quote is tried before a list, so "> - milk" continues as "> " without the dash.
bool continueOnReturn(NativeTextView* view, const QString& text, int64_t L, int64_t S, bool inCode, bool helpers) {
    const Range line = lineOf(text, L);
    const QString lineText = text.mid(line.loc, line.len);
    // An opening fence with no fence after it gets its closing one.
    const bool opensBlock = QStringView(text).left(line.loc).toString().split(QStringLiteral("```")).size() % 2 == 1;
    // Splitting gives one part more than there are fences above, so an odd count means an even
    // number of them and this line opens a block. With none above there is 1 part; with one above
    // there are 2, and this fence closes it. For "```cpp\n" the caret must be at offset 6 or
    // later, past the word.
    if (fenceLineRegex().match(lineText.trimmed()).hasMatch() && opensBlock &&
        L >= line.loc + std::max<int64_t>(0, line.len - 1) && !text.mid(line.end()).contains(QStringLiteral("```"))) {
        MarkdownLists::performEdit(view, {L, S}, QStringLiteral("\n\n```"));
        // The caret goes to the empty line between the two fences.
        view->setSelectedRange({L + 1, 0});
        return false;
    }
    if (inCode || !helpers) return true;
    if (const QRegularExpressionMatch quote = blockquoteRegex().match(lineText); quote.hasMatch()) {
        if (lineText.mid(quote.capturedEnd()).trimmed().isEmpty())
            return removeLinePrefixAndExit(view, line, quote.capturedLength());
        MarkdownLists::performEdit(view, {L, S}, u'\n' + quote.captured(1) + quote.captured(2) + u' ');
        return false;
    }
    const QRegularExpressionMatch item = listRegex().match(lineText);
    if (!item.hasMatch()) return true;
    // capturedEnd counts from the line's start, so the indent is removed along with the marker.
    if (lineText.mid(item.capturedEnd()).trimmed().isEmpty())
        return removeLinePrefixAndExit(view, line, item.capturedEnd());
    const QString indent = leadingWhitespaceRegex().match(lineText).captured(0);
    const QString marker = item.captured(1).trimmed();
    const bool task = taskBoxRegex().match(marker).hasMatch();
    QString continuation = u'\n' + indent;
    // Capture 2 tells the kinds apart; a number that cannot be raised leaves this empty and takes
    // the bullet branch below.
    const std::optional<QString> number = item.hasCaptured(2) ? nextNumber(item.captured(2)) : std::optional<QString>();
    if (number) {
        // A continued task starts unticked whatever its predecessor was: "3. [x] milk" is followed
        // by "4. [ ] ".
        continuation += *number + (task ? QStringLiteral(". [ ] ") : QStringLiteral(". "));
    } else {
        QChar bullet = marker[0];
        // A digit gets here only when nextNumber gave nothing. "*" and "+" are kept as they are.
        if (bullet == u'•' || bullet.isDigit()) bullet = u'-';
        continuation += bullet + (task ? QStringLiteral(" [ ] ") : QStringLiteral(" "));
    }
    MarkdownLists::performEdit(view, {L, S}, continuation);
    return false;
}

}  // namespace

void MarkdownLists::performEdit(NativeTextView* view, Range range, const QString& replacement) {
    const int64_t length = view->string().size();
    range.loc = std::clamp<int64_t>(range.loc, 0, length);
    // Uses the location already clamped, so the range cannot pass the end: {4, 3} in a text of 5
    // becomes {4, 1}.
    range.len = std::clamp<int64_t>(range.len, 0, length - range.loc);
    ProgrammaticEdit guard(view, {range.loc, int64_t(replacement.size())});
    view->replaceCharacters(range, replacement);
}

bool MarkdownLists::handleInsertion(NativeTextView* view, Range affected, const std::optional<QString>& replacement) {
    if (!replacement) return true;
    const QString& R = *replacement;
    static const QString offered = QStringLiteral(">[({\t \n");
    // Ordinary characters leave here, before the text is fetched and searched for code. Deletions
    // and longer pastes leave on the next test.
    if (R.size() == 1 && !offered.contains(R[0])) return true;
    if (R.size() != 1) return true;
    const MarkdownEditorConfiguration::ListStyle& lists = view->configuration().lists;
    const int64_t maximumLevel = MarkdownEditorConfiguration::defaults().lists.maximumNestingLevel;
    const QString text = view->string();
    const int64_t L = affected.loc, S = affected.len;
    // Without a backtick in the text the detection is skipped.
    const bool inCode = text.contains(u'`') && MarkdownDetection::isInsideCodeBlock(Range{L, 0}, text);
    const QChar typed = R[0];
    if (typed == u'>') {
        // One character replaces one, so the length stays the same and L is already the place just
        // after the arrow. With a selection the sign lands as typed.
        if (S == 0 && !inCode && L >= 1 && text[L - 1] == u'-') {
            performEdit(view, {L - 1, 1}, QStringLiteral("\u2192"));
            view->setSelectedRange({L, 0});
            return false;
        }
        return true;
    }
    if (typed == u'[') {
        if (L >= 1 && text[L - 1] == u'[') {
            // A wiki link being opened; paired even with pairing off.
            if (L < text.size() && text[L] == u']') {
                // The first bracket was already paired: "[]" with the caret inside is replaced
                // whole. Otherwise a lone "[" is completed by adding "[]]". Both end as "[[]]"
                // with the caret at L + 1, in the middle.
                performEdit(view, {L - 1, 2}, QStringLiteral("[[]]"));
            } else {
                performEdit(view, {L, S}, QStringLiteral("[]]"));
            }
            view->setSelectedRange({L + 1, 0});
            return false;
        }
        if (!lists.autoClosePairsEnabled) return true;
        performEdit(view, {L, S}, QStringLiteral("[]"));
        view->setSelectedRange({L + 1, 0});
        return false;
    }
    if (typed == u'(' || typed == u'{') {
        if (!lists.autoClosePairsEnabled) return true;
        // A selection is replaced by the pair, not wrapped in it.
        performEdit(view, {L, S}, R + (typed == u'(' ? u')' : u'}'));
        view->setSelectedRange({L + 1, 0});
        return false;
    }
    if (typed == u'\t') {
        if (inCode || !lists.helpersEnabled) return true;
        const Range line = lineOf(text, L);
        const QString lineText = text.mid(line.loc, line.len);
        if (!listRegex().match(lineText).hasMatch() && !dashNoSpaceRegex().match(lineText).hasMatch()) return true;
        // At the deepest level the key is swallowed, so no tab character lands inside the item.
        if (indentLevel(leadingWhitespaceRegex().match(lineText).captured(0)) >= maximumLevel) return false;
        // The tab goes in at the line's start, not at the caret, which moves by one to stay beside
        // the same character.
        performEdit(view, {line.loc, 0}, QStringLiteral("\t"));
        view->setSelectedRange({L + 1, 0});
        return false;
    }
    if (typed == u'\n') return continueOnReturn(view, text, L, S, inCode, lists.helpersEnabled);
    return true;
}

// The location refers to the document before the paste. Pasting "a\nb" onto "> x" gives "a\n> b";
// a final line feed gets a prefix after it too.
QString MarkdownLists::blockquoteContinuedPaste(const QString& pasted, int64_t location, QStringView document) {
    if (!pasted.contains(u'\n') || location < 0 || location > document.size()) return pasted;
    const Range line = lineOf(document, location);
    const QRegularExpressionMatch quote = blockquoteRegex().match(document.mid(line.loc, line.len).toString());
    if (!quote.hasMatch()) return pasted;
    QString out = pasted;
    return out.replace(u'\n', u'\n' + quote.captured(1) + quote.captured(2) + u' ');
}

// Deletions and Return are left to the normal path. The first token that touches L decides, its
// end being tested before its start.
bool MarkdownInputHandler::handleBlockAutoWrap(NativeTextView* view, Range affected,
                                               const std::optional<QString>& replacement,
                                               const std::vector<MarkdownToken>& tokens) {
    if (!replacement || replacement->isEmpty() || *replacement == QLatin1String("\n")) return false;
    const QString text = view->string();
    const QString& R = *replacement;
    const int64_t L = affected.loc, S = affected.len;
    // The inner scope lowers the guard before the caret moves. Nothing is clamped here, so the
    // range must already lie within the text.
    const auto insert = [view](Range range, const QString& s, int64_t caret) {
        {
            ProgrammaticEdit guard(view, {range.loc, int64_t(s.size())});
            view->replaceCharacters(range, s);
        }
        view->setSelectedRange({caret, 0});
    };
    for (const MarkdownToken& t : tokens) {
        if (L == t.range.end()) {
            // Uses the line feed that is there: for a block ending at 10, "x" goes in at 11 and
            // the caret to 12. Without one, the branch below brings its own.
            if (L < text.size() && text[L] == u'\n') {
                insert({L + 1, 0}, R, L + 1 + R.size());
            } else {
                insert({L, S}, u'\n' + R, L + 1 + R.size());
            }
            return true;
        }
        if (L == t.range.loc) {
            // The text joins the end of the line above: for a block at 10, "x" goes in at 9,
            // before the line feed, and the block moves to 11.
            if (L >= 1 && text[L - 1] == u'\n') {
                insert({L - 1, 0}, R, L - 1 + R.size());
            } else {
                insert({L, S}, R + u'\n', L + R.size());
            }
            return true;
        }
    }
    return false;
}

}  // namespace quillset

/*
 * Shows saved text read-only under a header and a status line, with a find bar floating over the
 * text; children are positioned by hand in layoutChildren. Finding depends on display having
 * loaded a text: an earlier request is remembered and opens the bar when the text arrives. The
 * text cursor's selection is the current match, and every search moves it through findStep.
 * Closing and refreshing are left to the owner through onClose and onRefresh.
 */
#include "Tarnwick/UI/Terminal/Features/Archive/ClaudeConversationView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "Ansiloom/View/TerminalFindBar.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

namespace {

constexpr int headerTop = 8;
constexpr int sideMargin = 12;
// Room on the right for the pane's own buttons.
constexpr int headerTrailing = 64;
constexpr int textTrailing = 56;
constexpr int statusGap = 4;
constexpr int textGap = 8;
constexpr int textInset = 12;
constexpr int findBarInset = 8;
constexpr int findBarMaxWidth = 520;
// How much of the session id leads the status line; a shorter id appears whole.
constexpr int sessionLabelChars = 8;

QString archiveText(std::string_view key) { return L10n::shared().text(key); }

}  // namespace

ArchiveTextView::ArchiveTextView(QWidget* parent) : QPlainTextEdit(parent) {}

void ArchiveTextView::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier goes on to the base class. Accepting the plain key keeps it from the
    // parent view, whose own Escape handling would call onClose a second time.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onEscape) onEscape();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

ClaudeConversationView::ClaudeConversationView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("claudeConversationView"));
    // Fills its own background, so whatever lies beneath the view does not show through around the
    // text.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = new PlainLabel(archiveText("conversation.saved"), header_);
    QFont titleFont = title->font();
    titleFont.setPointSize(12);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    refreshButton_ = new QPushButton(archiveText("codepane.refresh"), header_);
    refreshButton_->setObjectName(QStringLiteral("archiveRefresh"));
    closeButton_ = new QPushButton(archiveText("common.close"), header_);
    closeButton_->setObjectName(QStringLiteral("archiveClose"));
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(refreshButton_);
    row->addWidget(closeButton_);
    connect(refreshButton_, &QPushButton::clicked, this, [this] {
        if (onRefresh) onRefresh();
    });
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (onClose) onClose();
    });

    status_ = new PlainLabel(this);
    QFont statusFont = status_->font();
    statusFont.setPointSize(11);
    status_->setFont(statusFont);
    status_->setForegroundRole(QPalette::PlaceholderText);
    // The label may be elided in a narrow pane; the tooltip keeps the whole hint reachable.
    status_->setToolTip(archiveText("conversation.archiveHint"));
    setStatus(archiveText("conversation.archiveHint"));

    textView_ = new ArchiveTextView(this);
    textView_->setObjectName(QStringLiteral("archiveText"));
    textView_->setReadOnly(true);
    // Must follow setReadOnly, which resets these flags to mouse selection and would drop
    // selection by keyboard.
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(13);
    mono.setWeight(QFont::Normal);
    textView_->setFont(mono);
    textView_->document()->setDocumentMargin(textInset);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->onEscape = [this] {
        if (onClose) onClose();
    };

    findBar_ = new ansiloom::view::TerminalFindBar(this);
    findBar_->setObjectName(QStringLiteral("archiveFindBar"));
    findBar_->hide();
    findBar_->onSearchChanged = [this](const QString& term) {
        // An emptied field drops the highlighted match but leaves the cursor and the scroll
        // position near it.
        if (term.isEmpty()) {
            QTextCursor cursor = textView_->textCursor();
            cursor.clearSelection();
            textView_->setTextCursor(cursor);
            return;
        }
        // Each edit searches again from where the current match starts.
        QTextCursor cursor = textView_->textCursor();
        // With "a" matched at 10 to 11, typing "ab" searches from 10 and can grow the same match;
        // from the selection's end at 11 it would skip it.
        cursor.setPosition(cursor.selectionStart());
        textView_->setTextCursor(cursor);
        findStep(true);
    };
    findBar_->onFindNext = [this] { findStep(true); };
    findBar_->onFindPrevious = [this] { findStep(false); };
    findBar_->onOptionsChanged = [this](const ansiloom::SearchOptions&) {
        // Runs the edit handler again, so a changed option is tested at the current match before
        // moving on.
        if (!findBar_->searchField()->text().isEmpty()) findBar_->onSearchChanged(findBar_->searchField()->text());
    };
    findBar_->onClose = [this] { hideFindBar(); };
    // Comes last because it measures and places every child made above; it also elides the status
    // again, now to the label's real width.
    layoutChildren();
}

void ClaudeConversationView::display(const std::string& text, const std::string& sessionID) {
    textView_->setPlainText(QString::fromStdString(text));
    textView_->moveCursor(QTextCursor::Start);
    textView_->verticalScrollBar()->setValue(0);
    // Set before the held request is replayed below, or find would just store it again.
    isLoaded_ = true;
    const QString session = QString::fromStdString(sessionID).left(sessionLabelChars);
    setStatus(session + QStringLiteral(" \u00b7 ") + archiveText("conversation.archiveHint"));
    // However many requests came in early, and whatever their tags, they end as one opening of the
    // find bar: there was no search term to step with yet.
    if (findWhenLoaded_) {
        findWhenLoaded_ = false;
        find(std::nullopt);
    }
}

void ClaudeConversationView::showUnavailable() {
    // Text from an earlier display stays in place, but calls to find are held until the next
    // display.
    isLoaded_ = false;
    setStatus(archiveText("conversation.unavailable"));
}

void ClaudeConversationView::find(std::optional<int> tag) {
    if (!isLoaded_) {
        findWhenLoaded_ = true;
        return;
    }
    // No tag means opening the bar; an unknown tag does nothing.
    switch (tag.value_or(showFindInterface)) {
        case showFindInterface: showFindBar(); break;
        case nextMatch: findStep(true); break;
        case previousMatch: findStep(false); break;
        default: break;
    }
}

nlohmann::json ClaudeConversationView::diagnostics() const {
    // isHidden reports the bar's own state even while the whole view is not on screen. The status
    // is the full text, not the elided one, and the selection's paragraph separators become
    // newlines.
    return {{"loaded", isLoaded_},
            {"text", textView_->toPlainText().toStdString()},
            {"findVisible", !findBar_->isHidden()},
            {"status", statusText_.toStdString()},
            {"selectedText",
             textView_->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n').toStdString()}};
}

void ClaudeConversationView::keyPressEvent(QKeyEvent* event) {
    // Reached when the view itself has focus or a child left the key unhandled; unlike the text
    // view, it takes Escape with any modifiers.
    if (event->key() == Qt::Key_Escape) {
        if (onClose) onClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClaudeConversationView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ClaudeConversationView::setStatus(const QString& text) {
    // The full text is kept because the label holds a shortened copy; widening the pane can then
    // bring the missing part back.
    statusText_ = text;
    status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(status_->width(), 0)));
}

void ClaudeConversationView::layoutChildren() {
    const int w = width();
    const int headerHeight = header_->sizeHint().height();
    // At a width of 800 the header gets 800 - 12 - 64 = 724 and the text below 800 - 56 = 744. The
    // clamps keep a tiny pane from producing negative sizes.
    header_->setGeometry(sideMargin, headerTop, std::max(w - sideMargin - headerTrailing, 0), headerHeight);
    const int statusTop = headerTop + headerHeight + statusGap;
    const int statusHeight = status_->sizeHint().height();
    status_->setGeometry(sideMargin, statusTop, std::max(w - sideMargin - headerTrailing, 0), statusHeight);
    setStatus(statusText_);
    const int textTop = statusTop + statusHeight + textGap;
    textView_->setGeometry(0, textTop, std::max(w - textTrailing, 0), std::max(height() - textTop, 0));
    // Moves an open bar along with the text; since it is already showing, showFindBar leaves focus
    // and selection alone.
    if (!findBar_->isHidden()) showFindBar();
}

void ClaudeConversationView::showFindBar() {
    const QRect text = textView_->geometry();
    // For a text 744 wide and a hint of 600, the bar is min(600, 520, 728) = 520. QRect::right()
    // is one short of the true edge, hence the + 1 below: x = 743 + 1 - 8 - 520 = 216.
    const int barWidth = std::min({findBar_->sizeHint().width(), findBarMaxWidth, std::max(text.width() - 16, 0)});
    findBar_->setGeometry(std::max(text.right() + 1 - findBarInset - barWidth, text.left() + findBarInset),
                          text.top() + findBarInset, barWidth, findBar_->sizeHint().height());
    // Read before show(), which would make it false. Focus moves on opening alone, so a resize
    // while the user types does not reselect the field.
    const bool wasHidden = findBar_->isHidden();
    findBar_->show();
    findBar_->raise();
    if (wasHidden) {
        QLineEdit* field = findBar_->searchField();
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    }
}

void ClaudeConversationView::hideFindBar() {
    findBar_->hide();
    // Gives the keyboard back to the text, where the next Escape closes the whole view.
    textView_->setFocus(Qt::OtherFocusReason);
}

bool ClaudeConversationView::findStep(bool forward) {
    const QString term = findBar_->searchField()->text();
    if (term.isEmpty()) return false;
    const ansiloom::SearchOptions options = findBar_->options();
    QTextDocument::FindFlags flags;
    if (!forward) flags |= QTextDocument::FindBackward;
    if (options.caseSensitive) flags |= QTextDocument::FindCaseSensitively;
    if (options.wholeWord) flags |= QTextDocument::FindWholeWords;
    // One attempt from the current cursor, run again after wrapping. An unfinished pattern such as
    // a lone opening bracket is invalid and counts as no match.
    auto step = [&] {
        if (!options.regex) return textView_->find(term, flags);
        QRegularExpression pattern(term, options.caseSensitive ? QRegularExpression::NoPatternOption
                                                               : QRegularExpression::CaseInsensitiveOption);
        return pattern.isValid() && textView_->find(pattern, flags);
    };
    if (step()) return true;
    // Past the last match: once more from the other end.
    const QTextCursor kept = textView_->textCursor();
    textView_->moveCursor(forward ? QTextCursor::Start : QTextCursor::End);
    if (step()) return true;
    // Both attempts failed, so the jump to the far end is undone and the earlier selection
    // returns.
    textView_->setTextCursor(kept);
    return false;
}

}  // namespace tarnwick

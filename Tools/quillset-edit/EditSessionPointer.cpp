// The host's side of the page at the mouse: a header that collapses, the
// placeholder, a picture paste answered with an embed, the spelling marks and
// switches, and a fake rewrite session driven from stdin.

#include <QLabel>
#include <QMimeData>

#include "Quillset/TextView/WideTableOverlay.h"

#include "EditSession.h"

namespace quillset::edit {

namespace {

// Only the widget's origin is mapped to the screen; the local offset is added and the size kept.
// An origin of 100,50 with a local 5,5 gives 105,55.
json screenFrame(const QWidget* w, QRectF local) {
    const QPointF origin = w->mapToGlobal(QPointF(0, 0));
    return {{"x", origin.x() + local.x()}, {"y", origin.y() + local.y()}, {"w", local.width()}, {"h", local.height()}};
}

json rangeList(const std::vector<Range>& ranges) {
    json list = json::array();
    for (const Range& r : ranges) list.push_back({{"loc", r.loc}, {"len", r.len}});
    return list;
}

}  // namespace

// Runs at the end of every wrapper(), so it must not build a new header each time. header_ is a
// QPointer: it does not own the label and turns null when the label is deleted, after which the
// next render makes another.
void EditSession::addPointerInputs(NativeTextViewWrapper& w) {
    if (options_.headerHeight && !header_) {
        auto* label = new QLabel(QStringLiteral("Header"));
        label->setAlignment(Qt::AlignCenter);
        label->setFixedHeight(*options_.headerHeight);
        label->setStyleSheet(QStringLiteral("background: #dde4f0;"));
        header_ = label;
    }
    // Stays null when no header height was given.
    w.header = header_;
    w.headerCollapsedHeight = options_.headerCollapsed;
    w.headerExpanded = headerExpanded_;
    w.placeholder = options_.placeholder;
    if (options_.pasteImage)
        w.onPasteImage = [](const QMimeData* mime) -> std::optional<QString> {
            // Without a picture in the paste there is no answer. With one, the answer is the same
            // fixed embed whatever the picture shows.
            if (!mime || !mime->hasImage()) return std::nullopt;
            return QStringLiteral("![[pasted]]");
        };
    // Logs each change of the policy with all three of its switches.
    w.onSpellCheckingPolicyChanged = [this](const MarkdownEditorConfiguration::SpellCheckingPolicy& p) {
        events_["spellingPolicy"].push_back({{"continuousSpellChecking", p.continuousSpellChecking},
                                             {"grammarChecking", p.grammarChecking},
                                             {"automaticSpellingCorrection", p.automaticSpellingCorrection}});
    };
}

// The flag takes effect through addPointerInputs() during the render. The answer is metrics(),
// where the header's height and the top inset can be compared.
json EditSession::header(bool expanded) {
    headerExpanded_ = expanded;
    render();
    drain();
    return metrics();
}

json EditSession::spelling() {
    NativeTextView* view = editor_->textView();
    // Checks now, so the ranges read next do not depend on when an earlier check ran.
    view->checkSpelling();
    return json{{"ranges", rangeList(view->spellingRanges())}};
}

json EditSession::overlays() const {
    NativeTextView* view = editor_->textView();
    json list = json::array();
    for (const auto& [id, overlay] : view->wideTableOverlays) {
        // The view's map can hold an identifier whose overlay is null; such entries are left out.
        if (!overlay) continue;
        list.push_back({{"sourceID", id},
                        {"frame", screenFrame(overlay, QRectF(QPointF(0, 0), QSizeF(overlay->size())))},
                        {"offsetX", overlay->horizontalOffset()},
                        {"anchor", overlay->anchorTextLocation}});
    }
    return json{{"overlays", list}, {"containerWidth", view->containerWidth()}};
}

// The frame is moved from the viewport to the window, so it can be compared with the answer of
// rect(). Nothing is drained: this is the caret as the view holds it now.
json EditSession::caret() const {
    NativeTextView* view = editor_->textView();
    const QRectF f =
        view->caretIndicator.frame.translated(view->viewport()->mapTo(editor_->scrollView(), QPoint(0, 0)));
    return json{{"hidden", view->caretIndicator.hidden},
                {"frame", {{"x", f.x()}, {"y", f.y()}, {"w", f.width()}, {"h", f.height()}}}};
}

// Names must match exactly. An unknown one returns before anything is changed; otherwise the drain
// lets the resulting callbacks reach events_ before the command answers.
bool EditSession::toggle(const std::string& which) {
    using S = NativeTextView::SpellingSwitch;
    NativeTextView* view = editor_->textView();
    if (which == "continuous")
        view->toggleSpellingSwitch(S::continuous);
    else if (which == "grammar")
        view->toggleSpellingSwitch(S::grammar);
    else if (which == "correction")
        view->toggleSpellingSwitch(S::automaticCorrection);
    else
        return false;
    drain();
    return true;
}

// Each call does one step, so the caller keeps the order: begin, any number of replace and undo,
// then end. The coordinator's state is answered after every known step.
json EditSession::writingTools(const json& request) {
    NativeTextView* view = editor_->textView();
    NativeTextViewCoordinator& c = editor_->coordinator();
    const std::string op = request.value("op", "");
    if (op == "begin") {
        // The selection is settled before the coordinator is told that the session begins.
        view->setSelectedRange({request.value("loc", int64_t(0)), request.value("len", int64_t(0))});
        drain();
        c.textViewWritingToolsWillBegin(view);
    } else if (op == "replace") {
        // Edits the view directly, as a rewrite would, and leaves storage_ alone. The answer holds
        // both texts, which shows whether the edit has reached the storage.
        view->replaceCharacters({request.value("loc", int64_t(0)), request.value("len", int64_t(0))},
                                QString::fromStdString(request.value("text", "")));
    } else if (op == "undo") {
        view->undo();
    } else if (op == "end") {
        c.textViewWritingToolsDidEnd(view);
    } else {
        // Leaves before the drain and the state below.
        return json{{"error", "unknown op"}};
    }
    drain();
    // Indexed by the value of wtDetectedMode, so the order must follow that enumeration, and a new
    // mode needs an entry here.
    static const char* modes[] = {"unknown", "proofread", "rewrite"};
    return json{{"active", c.isWritingToolsActive},
                {"mode", modes[int(c.wtDetectedMode)]},
                {"text", storage_.toStdString()},
                {"display", view->string().toStdString()}};
}

}  // namespace quillset::edit

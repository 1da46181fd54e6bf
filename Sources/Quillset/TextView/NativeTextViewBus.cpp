// The editor's command bus: the host posts requests under the names it put in
// the configuration, and the editor posts what the selection is and how many
// matches a find has. Several editors run side by side on their own names.

#include <QApplication>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"

namespace quillset {

namespace {

using Handler = void (NativeTextViewCoordinator::*)(const Notification&);

}  // namespace

// Can be called again after the configuration changes: the old observers are removed first, so a
// request does not reach its handler twice and names no longer configured stop working.
void NativeTextViewCoordinator::subscribeToBusNotifications() {
    NotificationHub& hub = NotificationHub::shared();
    for (const NotificationHub::Token& token : busObservers) hub.removeObserver(token);
    busObservers.clear();
    const MarkdownEditorBus& bus = configuration().services.bus;
    // Each entry pairs the address of an optional name with a member function. A name the host
    // left unset is skipped below, so that command is simply not available over the bus. The
    // addresses are read only during this call; the observers capture the handler and this.
    const std::pair<const MarkdownEditorBus::Name*, Handler> observed[] = {
        {&bus.applyBoldRequest, &NativeTextViewCoordinator::handleBoldNotification},
        {&bus.applyItalicRequest, &NativeTextViewCoordinator::handleItalicNotification},
        {&bus.applyHeadingRequest, &NativeTextViewCoordinator::handleHeadingNotification},
        {&bus.applyHighlightRequest, &NativeTextViewCoordinator::handleHighlightNotification},
        {&bus.applyStrikethroughRequest, &NativeTextViewCoordinator::handleStrikethroughNotification},
        {&bus.applyInlineCodeRequest, &NativeTextViewCoordinator::handleInlineCodeNotification},
        {&bus.applyBlockquoteRequest, &NativeTextViewCoordinator::handleBlockquoteNotification},
        {&bus.applyUnorderedListRequest, &NativeTextViewCoordinator::handleUnorderedListNotification},
        {&bus.applyOrderedListRequest, &NativeTextViewCoordinator::handleOrderedListNotification},
        {&bus.applyLinkRequest, &NativeTextViewCoordinator::handleLinkNotification},
        {&bus.applyCodeBlockRequest, &NativeTextViewCoordinator::handleCodeBlockNotification},
        {&bus.applyHorizontalRuleRequest, &NativeTextViewCoordinator::handleHorizontalRuleNotification},
        {&bus.applyImageRequest, &NativeTextViewCoordinator::handleImageNotification},
        {&bus.findScrollToRange, &NativeTextViewCoordinator::handleFindScrollToRange},
        {&bus.findClearHighlights, &NativeTextViewCoordinator::handleFindClearHighlights},
        {&bus.findQuery, &NativeTextViewCoordinator::handleFindQuery},
        {&bus.replaceCurrent, &NativeTextViewCoordinator::handleReplaceCurrent},
        {&bus.replaceAll, &NativeTextViewCoordinator::handleReplaceAll},
    };
    // The hub drops an observer whose context (this) is gone.
    for (const auto& [name, handler] : observed)
        if (*name)
            busObservers.push_back(hub.addObserver(
                **name, this, [this, handler = handler](const Notification& n) { (this->*handler)(n); }));
}

// Keeps at most one observer, for the name the current highlighter gives. With no highlighter, or
// one that gives no name, the old observer is removed and none takes its place.
void NativeTextViewCoordinator::subscribeToAppearanceNotification() {
    const std::shared_ptr<SyntaxHighlighter> highlighter = configuration().services.syntaxHighlighter;
    const std::optional<QString> wanted = highlighter ? highlighter->appearanceDidChangeNotification() : std::nullopt;
    if (registeredAppearanceObserverName) {
        // The same name needs no new observer even if the highlighter object was replaced, since
        // the callback captures this coordinator and not the highlighter.
        if (wanted && *wanted == *registeredAppearanceObserverName) return;
        if (appearanceObserver_) NotificationHub::shared().removeObserver(*appearanceObserver_);
        appearanceObserver_.reset();
        registeredAppearanceObserverName.reset();
    }
    if (!wanted) return;
    appearanceObserver_ = NotificationHub::shared().addObserver(
        *wanted, this, [this](const Notification& n) { handleAppearanceChange(n); });
    // Recorded together with the token; the next call compares against this name to decide whether
    // to keep or replace the observer.
    registeredAppearanceObserverName = wanted;
}

// Restyles the whole text after a change of appearance. A notification without an object, or with
// this editor's own view as its object, always applies here.
void NativeTextViewCoordinator::handleAppearanceChange(const Notification& n) {
    if (!textView) return;
    // Another editor's view: its own change. Any other object concerns all.
    if (n.object && n.object != textView.data()) {
        // The object is an untyped pointer, so it is not cast or dereferenced; it is compared with
        // the address of each live text view instead. Widgets of other types cast to null and
        // cannot match, because the object is known to be non-null here.
        for (QWidget* w : QApplication::allWidgets())
            if (static_cast<const void*>(qobject_cast<NativeTextView*>(w)) == n.object) return;
    }
    // One range from 0 to the text's length, so paragraphs outside the visible part are restyled
    // too.
    restyleTextView(textView, {{0, int64_t(textView->string().size())}}, std::nullopt);
}

// These handlers ignore the notification's contents: the request carries no range, and the command
// alone decides what it acts on.
void NativeTextViewCoordinator::handleBoldNotification(const Notification&) { didMarkdownBold(); }
void NativeTextViewCoordinator::handleItalicNotification(const Notification&) { didMarkdownItalic(); }
void NativeTextViewCoordinator::handleHighlightNotification(const Notification&) { didMarkdownHighlight(); }
void NativeTextViewCoordinator::handleStrikethroughNotification(const Notification&) { didMarkdownStrikethrough(); }
void NativeTextViewCoordinator::handleInlineCodeNotification(const Notification&) { didMarkdownInlineCode(); }
void NativeTextViewCoordinator::handleBlockquoteNotification(const Notification&) { didMarkdownBlockquote(); }
// The list marker includes its trailing space. Ordered lists go through the same applyList with
// "1. " as the marker.
void NativeTextViewCoordinator::handleUnorderedListNotification(const Notification&) {
    applyList(QStringLiteral("- "));
}
void NativeTextViewCoordinator::handleOrderedListNotification(const Notification&) { applyList(QStringLiteral("1. ")); }
// Link and image requests hand the notification on, so the command can read what the host put in
// it. It is passed as a pointer to the caller's object, which nothing here keeps alive after the
// call.
void NativeTextViewCoordinator::handleLinkNotification(const Notification& n) { didMarkdownLink(&n); }
void NativeTextViewCoordinator::handleCodeBlockNotification(const Notification&) { didMarkdownCodeBlock(); }
void NativeTextViewCoordinator::handleHorizontalRuleNotification(const Notification&) { didMarkdownHorizontalRule(); }
void NativeTextViewCoordinator::handleImageNotification(const Notification& n) { didMarkdownImage(&n); }

// A request without a "level" entry yields an invalid QVariant, whose type is none of those
// accepted, so it is dropped like text or a floating-point number. Level 0 passes the checks and
// reaches applyHeading.
void NativeTextViewCoordinator::handleHeadingNotification(const Notification& n) {
    // An integer only: "3" as text is not a level. Negative levels do nothing.
    const QVariant level = n.userInfo.value(QStringLiteral("level"));
    const int type = level.typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
        type != QMetaType::ULongLong)
        return;
    if (level.toLongLong() < 0) return;
    applyHeading(level.toLongLong());
}

// Posts whether the selection lies in bold, italic or highlighted text, each under its own name.
// The state is posted on every call, whether or not it differs from the last one, so a listener
// should expect repeats.
void NativeTextViewCoordinator::updateSelectionStates(NativeTextView* view) {
    if (!view) return;
    const MarkdownEditorBus& bus = configuration().services.bus;
    // If the host named none of the three, the text is not read and no tokens are searched for.
    // With at least one name set, all three searches run, and post drops the results that have no
    // name.
    if (!bus.selectionBoldDidChange && !bus.selectionItalicDidChange && !bus.selectionHighlightDidChange) return;
    const QString text = view->string();
    // Text and selection are read once, before the first post, so all three answers describe the
    // same moment even if a listener reacts to one of them.
    const Range selection = view->selectedRange();
    const auto post = [](const MarkdownEditorBus::Name& name, const char* key, bool value) {
        if (name) NotificationHub::shared().post(*name, {{QString::fromLatin1(key), value}});
    };
    post(bus.selectionBoldDidChange, "isBold", enclosingBoldToken(selection, text).has_value());
    post(bus.selectionItalicDidChange, "isItalic", enclosingItalicToken(selection, text).has_value());
    post(bus.selectionHighlightDidChange, "isHighlight", enclosingHighlightToken(selection, text).has_value());
}

}  // namespace quillset

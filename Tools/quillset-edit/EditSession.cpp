/*
 * Hosts the markdown editor in its own window and answers each command with JSON. The session's
 * fields, such as storage_, documentId_ and options_, are the truth: wrapper() packs them into a
 * fresh input and render() hands that to the editor. A command that changes the content sets the
 * fields, renders, calls drain() and answers with text(). In the other direction the editor writes
 * through the bindings, which update the fields and, for the text, queue another render. Host
 * callbacks pile up in events_ until events() takes them.
 */
#include "EditSession.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/TextView/PlaceholderLabelView.h"
#include "Quillset/TextView/TextFormats.h"
#include "StyleCommand.h"

namespace quillset::edit {

namespace {

// The names given with --wiki.
class TableResolver final : public WikiLinkResolver {
public:
    // Keeps its own copy of the names, so a later change to the options needs a new resolver, as
    // wiki() makes.
    explicit TableResolver(std::map<QString, QString> names) : names_(std::move(names)) {}
    // Finds nothing for any text: this host maps identifiers to names and not the other way round.
    std::optional<WikiLinkResolution> resolve(const QString&, Range) override { return std::nullopt; }
    // An unknown identifier gives no value. The explicit optional is needed because nullopt and
    // QString have no common type for the conditional.
    std::optional<QString> name(const QString& id) override {
        const auto it = names_.find(id);
        return it == names_.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Equal tables give equal fingerprints whatever the order of insertion, because the map
    // iterates by key. With a=One and b=Two the value is "a=One\nb=Two\n", so renaming an entry
    // changes it.
    QVariant fingerprint() override {
        QString all;
        for (const auto& [id, name] : names_) all += id + u'=' + name + u'\n';
        return all;
    }

private:
    std::map<QString, QString> names_;
};

json rangeJson(Range r) { return json{{"loc", r.loc}, {"len", r.len}}; }

// Opaque colours print as #rrggbb, others with the alpha first: red at alpha 128 gives
// "#80ff0000".
QString colourText(const QColor& c) { return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb); }

}  // namespace

// The services go into options_ before the editor is built, because wrapper() copies the
// configuration at the time of the call. The options are copied too, so `o` need not outlive the
// constructor.
EditSession::EditSession(const Options& o) : options_(o), storage_(o.text) {
    if (!options_.wikiNames.empty())
        options_.configuration.services.wikiLinks = std::make_shared<TableResolver>(options_.wikiNames);
    if (options_.busPrefix) {
        // Must precede listenToBus(), which reads the names back from options_.
        options_.configuration.services.bus = busNamed(*options_.busPrefix);
        listenToBus();
    }
    editor_ = std::make_unique<MarkdownEditorView>(wrapper());
    ClampedScrollView& scroll = window();
    scroll.resize(o.width, o.height);
    QPalette palette = scroll.palette();
    palette.setColor(QPalette::Base, o.dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    // The area around the page takes the page's colour.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    palette.setColor(QPalette::Text, options_.configuration.theme.bodyText);
    scroll.setPalette(palette);
    scroll.setWindowTitle(QStringLiteral("quillset-edit"));
    NativeTextView* view = editor_->textView();
    // Links open into the event log, not a browser.
    view->urlOpener = [this](const QUrl& url) { events_["openedUrl"].push_back(url.toString().toStdString()); };
    // A negative caret leaves the selection alone. A larger one is limited to the length of the
    // storage text: 500 in a text of 120 gives 120.
    if (o.caret >= 0 && !o.readOnly) view->setSelectedRange({std::min<int64_t>(o.caret, o.text.size()), 0});
    scroll.show();
    QApplication::processEvents();
    // The widths below come from the viewport, so they are read after the window was shown and its
    // events ran. The container follows the viewport's width but keeps its height.
    NativeTextViewContainer* container = editor_->container();
    container->resize(scroll.viewport()->width(), container->height());
    view->recalcOverscroll(&scroll, std::nullopt, QStringLiteral("?"));
    view->centerReadingColumn(scroll.viewport()->width());
    // The whole text styled for the caret, as at start.
    editor_->coordinator().restyleParagraphs({{0, int64_t(view->string().size())}}, view);
    // drain() delivers posted events; the full pass after it also lets timers and window system
    // events run.
    drain();
    QApplication::processEvents();
    // Showing the window is a resize too: commands start once it has settled.
    if (scroll.liveResizeInProgress()) {
        // A nested loop, entered while a resize is in progress: with none pending no signal would
        // come to end it.
        QEventLoop settled;
        connect(&scroll, &ClampedScrollView::liveResizeEnded, &settled, &QEventLoop::quit);
        settled.exec();
    }
    // Drops what start-up logged, so the first `events` command reports what happened since.
    events_ = json::object();
}

// Called for every render. The bindings and callbacks reach the session through `this` and see its
// current values, while plain fields such as the configuration and the document id are copied now,
// so a change to them takes effect with the next render().
NativeTextViewWrapper EditSession::wrapper() {
    NativeTextViewWrapper w;
    w.text = Binding<QString>([this] { return storage_; },
                              [this](const QString& v) {
                                  // The new text is stored before the render is queued, since that
                                  // render reads storage_. Queuing lets the editor's write return
                                  // before update() is called again. With `this` as context the
                                  // queued call is dropped if the session is gone.
                                  storage_ = v;
                                  events_["text"].push_back(v.toStdString());
                                  QMetaObject::invokeMethod(
                                      this, [this] { render(); }, Qt::QueuedConnection);
                              });
    w.isWikiLinkActive = Binding<bool>([this] { return wikiLinkActive_; },
                                       [this](const bool& v) {
                                           // Stored and logged without a render of its own.
                                           wikiLinkActive_ = v;
                                           events_["isWikiLinkActive"].push_back(v);
                                       });
    // replace() fills the request. Whatever the editor writes back is what the next render offers,
    // so an empty value ends the request.
    w.pendingInlineReplacement = Binding<std::optional<InlineReplacementRequest>>(
        [this] { return pending_; }, [this](const std::optional<InlineReplacementRequest>& v) { pending_ = v; });
    w.configuration = options_.configuration;
    w.fontName = options_.fontName;
    w.fontSize = options_.fontSize;
    w.documentId = documentId_;
    w.isEditable = !options_.readOnly;
    w.onInlineSelectionChange = [this](const std::optional<InlineSelectionState>& s) {
        if (!s) {
            // A selection that ended is logged as null, an entry of its own, so the order of
            // starts and ends stays readable.
            events_["inlineSelection"].push_back(nullptr);
            return;
        }
        // storageRange is null when the selection has no place in the storage text.
        json j{{"kind", inlineSelectionKindName(s->kind)},
               {"placeholder", s->selection.placeholder.toStdString()},
               {"displayRange", rangeJson(s->selection.displayRange)},
               {"storageRange", s->selection.storageRange ? rangeJson(*s->selection.storageRange) : json()}};
        events_["inlineSelection"].push_back(j);
    };
    w.onCodeBlockSelectionChange = [this](const std::vector<CodeBlockSelection>& blocks) {
        // Starts as an array so that a report without blocks is logged as [] and not as null. Each
        // report is one entry, which makes codeBlocks a list of lists.
        json list = json::array();
        for (const CodeBlockSelection& b : blocks)
            list.push_back({{"id", b.id},
                            {"rect", {b.rect.x(), b.rect.y(), b.rect.width(), b.rect.height()}},
                            {"language", b.language ? json(b.language->toStdString()) : json()},
                            {"code", b.code.toStdString()}});
        events_["codeBlocks"].push_back(list);
    };
    w.onCaretRectChange = [this](const QRectF& r) {
        events_["caretRect"].push_back({r.x(), r.y(), r.width(), r.height()});
    };
    // Without a picker the callback stays unset. With one, each key is logged, but true is
    // returned for Up and Down alone.
    if (options_.picker)
        w.onInlinePreviewKey = [this](InlinePreviewKey k) {
            events_["previewKey"].push_back(inlinePreviewKeyName(k));
            return k == InlinePreviewKey::moveUp || k == InlinePreviewKey::moveDown;
        };
    addPointerInputs(w);
    return w;
}

void EditSession::render() { editor_->update(wrapper()); }

// Delivers posted events but does not run timers or native input. The passes repeat so that work
// posted by one, such as the render queued by a storage write, is done before a command answers;
// the fixed count bounds the loop.
void EditSession::drain() {
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
}

// Reads the values as they stand, without draining, so callers that changed something drain first.
// The text view's geometry is relative to its parent, the window's is its place on the screen
// without the frame. The placeholder is judged by its own hidden flag.
json EditSession::metrics() const {
    NativeTextView* view = editor_->textView();
    const NativeTextViewContainer* container = editor_->container();
    const ClampedScrollView& scroll = *editor_->scrollView();
    const QRect tv = view->geometry();
    const QRect w = scroll.geometry();
    return json{{"lineHeight", view->lineHeight()},
                {"baseContentHeight", view->baseContentHeight},
                {"overscroll", view->activeBottomOverscroll},
                {"visibleHeight", scroll.clipHeight()},
                {"headerHeight", container->headerHeight},
                {"topInset", scroll.topContentInset},
                {"clipY", scroll.clipY()},
                {"textView", {tv.x(), tv.y(), tv.width(), tv.height()}},
                {"container", {container->width(), container->height()}},
                {"window", {w.x(), w.y(), w.width(), w.height()}},
                {"rebuilds", editor_->rebuildCount()},
                {"placeholderVisible", view->placeholderView && !view->placeholderView->isHidden()}};
}

json EditSession::rect(int64_t loc, int64_t len) const {
    NativeTextView* view = editor_->textView();
    const QRectF r = editor_->coordinator().layoutBridge->boundingRect({loc, len});
    const QPointF origin = view->viewport()->mapTo(editor_->scrollView(), QPoint(0, 0));
    // The bridge measures in viewport coordinates, so the viewport's origin in the window is
    // added: 5,0 with an origin of 12,40 becomes 17,40. A null rectangle is left unmoved and
    // answers as it came, not as a place in the window.
    const QRectF inWindow = r.isNull() ? r : r.translated(origin);
    return json{{"rect", {inWindow.x(), inWindow.y(), inWindow.width(), inWindow.height()}}};
}

json EditSession::point(int64_t loc) const {
    NativeTextView* view = editor_->textView();
    const int64_t length = view->string().size();
    QRectF r;
    // At or past the end there is no character to measure, so the caret's rectangle at the end is
    // used. In a text of 10, loc 10 lands here, while -3 is measured as character 0 below.
    if (loc >= length) {
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        r = view->cursorRect(end);
    } else {
        r = editor_->coordinator().layoutBridge->boundingRect({std::max<int64_t>(loc, 0), 1});
    }
    // Unlike rect(), this answers in screen coordinates. Mapping moves the point without scaling,
    // so width and height need no conversion.
    const QPoint global = view->viewport()->mapToGlobal(r.topLeft().toPoint());
    return json{{"x", global.x()}, {"y", global.y()}, {"w", r.width()}, {"h", r.height()}};
}

// Answers the position reached after clamping, which can differ from the old clipY plus dy.
json EditSession::scroll(double dy) {
    ClampedScrollView& s = window();
    s.scrollClipTo(s.clipY() + dy);
    s.clampToInsets();
    return json{{"clipY", s.clipY()}};
}

// Writes PNG whatever the file's extension; false when the file could not be written.
bool EditSession::shot(const QString& path) { return window().grab().save(path, "PNG"); }

void EditSession::resize(int w, int h, std::function<void(json)> done) {
    ClampedScrollView& s = window();
    // Captures `done` by value because the answer can run long after resize() has returned.
    auto answer = [&s, done] { done(json{{"w", s.width()}, {"h", s.height()}, {"clipY", s.clipY()}}); };
    // Setting the size the window already has causes no resize, so no signal would follow: answer
    // at once.
    if (s.size() == QSize(w, h)) {
        answer();
        return;
    }
    // The slot must disconnect itself after one answer, but its handle exists only once connect()
    // returns. Sharing the handle lets the slot read it later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&s, &ClampedScrollView::liveResizeEnded, this, [connection, answer] {
        QObject::disconnect(*connection);
        answer();
    });
    // Comes after the connection, so the end of the resize cannot be missed.
    s.resize(w, h);
}

// Drains first, so storage_ and the view's text are compared after queued writes and renders have
// run.
json EditSession::text() const {
    NativeTextView* view = editor_->textView();
    drain();
    return json{{"display", view->string().toStdString()},
                {"storage", storage_.toStdString()},
                {"selection", rangeJson(view->selectedRange())}};
}

// Sets storage_ directly and not through the binding, so the command itself logs no "text" event.
json EditSession::setText(const QString& storage) {
    storage_ = storage;
    render();
    drain();
    return text();
}

bool EditSession::configure(const std::string& fields, std::ostream& errors) {
    // Works on a copy: when a field is not understood, those applied before it are dropped and the
    // session keeps its old configuration.
    MarkdownEditorConfiguration next = options_.configuration;
    if (!probe::applyConfigArgument(next, fields, errors)) return false;
    options_.configuration = next;
    render();
    drain();
    return true;
}

json EditSession::select(int64_t loc, int64_t len) {
    editor_->textView()->setSelectedRange({loc, len});
    drain();
    return text();
}

// Sends one press and release per character and drains after each, so the next key meets an editor
// that has already rendered the last change.
json EditSession::type(const QString& typed) {
    NativeTextView* view = editor_->textView();
    for (QChar c : typed) {
        // Letters use the upper-case code, as Qt's key values do, and the event's text carries the
        // case: both "a" and "A" send 0x41. A newline becomes Return with no text on the press.
        const int key = c == u'\n' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, c == u'\n' ? QString() : QString(c));
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(view, &release);
        drain();
    }
    return text();
}

bool EditSession::key(const std::string& name) {
    // Built on the first call. Backtab carries Shift, as Qt reports Shift+Tab; Undo and Redo are
    // sent as their shortcuts.
    static const std::map<std::string, std::pair<int, Qt::KeyboardModifiers>> keys{
        {"Up", {Qt::Key_Up, Qt::NoModifier}},
        {"Down", {Qt::Key_Down, Qt::NoModifier}},
        {"Left", {Qt::Key_Left, Qt::NoModifier}},
        {"Right", {Qt::Key_Right, Qt::NoModifier}},
        {"Home", {Qt::Key_Home, Qt::NoModifier}},
        {"End", {Qt::Key_End, Qt::NoModifier}},
        {"Return", {Qt::Key_Return, Qt::NoModifier}},
        {"Escape", {Qt::Key_Escape, Qt::NoModifier}},
        {"Tab", {Qt::Key_Tab, Qt::NoModifier}},
        {"Backtab", {Qt::Key_Backtab, Qt::ShiftModifier}},
        {"Backspace", {Qt::Key_Backspace, Qt::NoModifier}},
        {"Delete", {Qt::Key_Delete, Qt::NoModifier}},
        {"Undo", {Qt::Key_Z, Qt::ControlModifier}},
        {"Redo", {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}},
    };
    const auto found = keys.find(name);
    if (found == keys.end()) return false;
    QKeyEvent press(QEvent::KeyPress, found->second.first, found->second.second);
    QApplication::sendEvent(editor_->textView(), &press);
    drain();
    return true;
}

// The font is answered for every position, the other attributes only where the format sets them,
// so a missing "color" means the default colour. A font sized in pixels reports a size of -1.
json EditSession::formats(int64_t loc) const {
    const QTextCharFormat f = textformat::charFormatAt(editor_->textView()->document(), loc);
    json attrs = json::object();
    const QFont font = f.font();
    attrs["font"] = {{"family", font.family().toStdString()},
                     {"size", font.pointSizeF()},
                     {"bold", font.bold()},
                     {"italic", font.italic()}};
    if (f.hasProperty(QTextFormat::ForegroundBrush)) attrs["color"] = colourText(f.foreground().color()).toStdString();
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        attrs["background"] = colourText(f.background().color()).toStdString();
    if (f.isAnchor()) attrs["link"] = {{"url", f.anchorHref().toStdString()}};
    const QVariant id = f.property(textformat::wikiLinkIDProperty);
    // An unset property is an invalid variant, which the type test leaves out.
    if (id.typeId() == QMetaType::QString) attrs["wikiLinkID"] = id.toString().toStdString();
    return json{{"attrs", attrs}};
}

// Id and text change before a single render, so the editor is not handed the new id with the old
// text.
json EditSession::document(const QString& id, const QString& storage) {
    documentId_ = id;
    storage_ = storage;
    render();
    drain();
    return text();
}

// Drains so that late callbacks are included, then empties the log: each event is answered once.
json EditSession::events() {
    drain();
    json out = events_;
    events_ = json::object();
    return out;
}

// Adds to or overwrites the known names and removes none. Values that are not strings are skipped:
// {"a": "One", "b": 5} sets a alone.
json EditSession::wiki(const json& names) {
    if (names.is_object())
        for (const auto& [id, name] : names.items())
            if (name.is_string())
                options_.wikiNames[QString::fromStdString(id)] = QString::fromStdString(name.get<std::string>());
    options_.configuration.services.wikiLinks = std::make_shared<TableResolver>(options_.wikiNames);
    render();
    drain();
    return text();
}

}  // namespace quillset::edit

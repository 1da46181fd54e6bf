/*
 * Plays the application around a MarkdownEditorView and holds the state that such an application
 * would own. Host hands the editor a wrapper whose bindings read and write Host's own fields; a
 * write to the text is stored, logged and followed by a queued render, which passes a newly built
 * wrapper to update(). Tests change fields, call render() when the editor has to notice, and read
 * the outcome from the fields or the live view. The input helpers drain the event queue before
 * they return, so queued writes and renders have landed when the test looks.
 */
#pragma once
// A markdown editor over a string the test plays host with: the host renders
// again after every write of the editor, as a declarative host would.

#include <QApplication>
#include <QTest>
#include <map>
#include <memory>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/TextView/MarkdownEditorView.h"
#include "Quillset/TextView/TextFormats.h"

namespace quillset::test {

class TableResolver final : public WikiLinkResolver {
public:
    explicit TableResolver(std::map<QString, QString> names) : names(std::move(names)) {}
    // Finds nothing, so this resolver can influence a link only through name(), which goes from
    // identifier to name.
    std::optional<WikiLinkResolution> resolve(const QString&, Range) override { return std::nullopt; }
    std::optional<QString> name(const QString& id) override {
        const auto it = names.find(id);
        return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // The count stands for the contents: with one entry it is 1, and it stays 1 if that entry gets
    // another name.
    QVariant fingerprint() override { return int(names.size()); }
    std::map<QString, QString> names;
};

struct Host {
    QString text;
    std::function<bool(InlinePreviewKey)> picker;  // absent: no picker callback
    bool wikiLinkActive = false;
    std::optional<InlineReplacementRequest> pending;
    std::vector<QString> writes;
    std::vector<std::optional<InlineSelectionState>> selections;
    std::vector<InlinePreviewKey> keys;
    QString documentId = QStringLiteral("A");
    MarkdownEditorConfiguration configuration = MarkdownEditorConfiguration::defaults();
    std::optional<std::set<QString>> retained;
    QPointer<QWidget> header;
    double headerCollapsedHeight = 0;
    bool headerExpanded = true;
    std::optional<QString> placeholder;
    // Declared last and so destroyed first: its bindings and callbacks capture this Host and use
    // the fields above. For the same reason a Host has to stay where it was constructed.
    std::unique_ptr<MarkdownEditorView> editor;

    explicit Host(QString initial, std::map<QString, QString> names = {},
                  std::function<bool(InlinePreviewKey)> picker = {})
        : text(std::move(initial)), picker(std::move(picker)) {
        // Must precede the call to wrapper(), which copies the configuration as it is at that
        // moment.
        configuration.services.wikiLinks = std::make_shared<TableResolver>(std::move(names));
        editor = std::make_unique<MarkdownEditorView>(wrapper());
        editor->scrollView()->resize(500, 300);
        editor->scrollView()->show();
        drain();
    }
    NativeTextViewWrapper wrapper() {
        NativeTextViewWrapper w;
        w.text = Binding<QString>([this] { return text; },
                                  [this](const QString& v) {
                                      text = v;
                                      writes.push_back(v);
                                      // Queued so that update() does not run inside the editor's
                                      // own write. The Host has to outlive the queued call, which
                                      // drain() delivers.
                                      QMetaObject::invokeMethod(
                                          qApp, [this] { render(); }, Qt::QueuedConnection);
                                  });
        w.isWikiLinkActive =
            Binding<bool>([this] { return wikiLinkActive; }, [this](const bool& v) { wikiLinkActive = v; });
        w.pendingInlineReplacement = Binding<std::optional<InlineReplacementRequest>>(
            [this] { return pending; }, [this](const std::optional<InlineReplacementRequest>& v) { pending = v; });
        w.configuration = configuration;
        w.fontSize = 14;
        w.documentId = documentId;
        w.onInlineSelectionChange = [this](const std::optional<InlineSelectionState>& s) { selections.push_back(s); };
        if (picker)
            w.onInlinePreviewKey = [this](InlinePreviewKey k) {
                keys.push_back(k);
                return picker(k);
            };
        w.retainedScrollDocumentIds = retained;
        w.header = header;
        w.headerCollapsedHeight = headerCollapsedHeight;
        w.headerExpanded = headerExpanded;
        w.placeholder = placeholder;
        return w;
    }
    void render() { editor->update(wrapper()); }
    // Runs the deferred work (write-backs, callbacks, renders) to the end.
    static void drain() {
        // Repeated because a delivered event may post another, as a write posts a render. Delayed
        // timers do not fire here, so animated changes are awaited with QTest::qWaitFor.
        for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
    }
    NativeTextView* view() const { return editor->textView(); }
    NativeTextViewCoordinator& coordinator() const { return editor->coordinator(); }
    QString display() const { return view()->string(); }
    void type(const QString& s) {
        QTest::keyClicks(view(), s);
        drain();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(view(), k, m);
        drain();
    }
    void select(int64_t loc, int64_t len = 0) {
        view()->setSelectedRange({loc, len});
        drain();
    }
    int64_t caret() const { return view()->selectedRange().loc; }
    // The font size of the character at `loc`.
    double sizeAt(int64_t loc) const { return textformat::charFormatAt(view()->document(), loc).font().pointSizeF(); }
};

}  // namespace quillset::test

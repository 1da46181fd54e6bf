#pragma once
// The markdown editor over a file, hosted by a string binding that stands in
// for the host: it renders again after every write of the editor, and logs
// the host callbacks for the `events` command.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "Quillset/TextView/MarkdownEditorView.h"

namespace quillset::edit {

using json = nlohmann::ordered_json;

struct Options {
    QString text;
    int width = 800, height = 600;
    int64_t caret = -1;
    bool readOnly = false;
    bool dark = false;  // the dark theme and page
    QString fontName;
    double fontSize = 14;
    MarkdownEditorConfiguration configuration = MarkdownEditorConfiguration::defaults();
    std::map<QString, QString> wikiNames;  // the resolver's names by identifier
    bool picker = false;                   // a picker that takes Up and Down
    std::optional<QString> busPrefix;      // every bus name, "PREFIX." + the field
    std::optional<int> headerHeight;       // a host header this tall
    double headerCollapsed = 0;
    std::optional<QString> placeholder;
    bool pasteImage = false;  // the host answers a pasted picture with "![[pasted]]"
};

class EditSession : public QObject {
    Q_OBJECT

public:
    explicit EditSession(const Options& options);

    json metrics() const;
    json rect(int64_t loc, int64_t len) const;
    json scroll(double dy);
    bool shot(const QString& path);
    // Answers through `done` once the resize has settled.
    void resize(int w, int h, std::function<void(json)> done);
    ClampedScrollView& window() { return *editor_->scrollView(); }

    json text() const;
    json setText(const QString& storage);
    // Configuration fields as the host would pass them; false: not understood.
    bool configure(const std::string& fields, std::ostream& errors);
    json select(int64_t loc, int64_t len);
    json type(const QString& text);
    // False: no such key name.
    bool key(const std::string& name);
    json formats(int64_t loc) const;
    json document(const QString& id, const QString& storage);
    json point(int64_t loc) const;
    json events();
    // The bus (EditSessionBus.cpp): posts "PREFIX." + `field` with `info`.
    json post(const std::string& field, const json& info);
    // Sets the pending picker replacement and renders.
    json replace(const json& request);
    // New resolver names (a new fingerprint), then renders.
    json wiki(const json& names);
    static MarkdownEditorBus busNamed(const QString& prefix);
    // The page at the mouse (EditSessionPointer.cpp).
    json header(bool expanded);
    json spelling();
    // The wide tables' overlays, frames in screen coordinates.
    json overlays() const;
    // The caret the view draws, in window coordinates (as `rect`).
    json caret() const;
    // False: no such switch.
    bool toggle(const std::string& which);
    // A fake rewrite session: begin, replace {loc,len,text}, undo, end.
    json writingTools(const json& request);
    // Runs the deferred writes, callbacks and renders.
    static void drain();

private:
    NativeTextViewWrapper wrapper();
    void render();
    void listenToBus();
    Options options_;
    QString documentId_ = QStringLiteral("doc");
    QString storage_;
    bool wikiLinkActive_ = false;
    std::optional<InlineReplacementRequest> pending_;
    json events_ = json::object();
    std::unique_ptr<MarkdownEditorView> editor_;
    QPointer<QWidget> header_;
    bool headerExpanded_ = true;
    void addPointerInputs(NativeTextViewWrapper& w);
};

}  // namespace quillset::edit

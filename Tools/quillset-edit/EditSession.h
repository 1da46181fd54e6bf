#pragma once
// One window of the text view over a file, and the commands that look at it.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/LayoutBridge.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"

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
    ClampedScrollView& window() { return scroll_; }

private:
    ClampedScrollView scroll_;
    NativeTextViewContainer* container_;
    NativeTextView* textView_;
    std::unique_ptr<LayoutBridge> bridge_;
};

}  // namespace quillset::edit

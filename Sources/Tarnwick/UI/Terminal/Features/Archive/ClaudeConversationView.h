#pragma once
// A Claude session's saved conversation laid over its terminal pane as
// read-only text: a header (title, Refresh, Close), a status line, the text
// and a find bar of its own over it. Escape in the text closes it. It reads
// nothing itself: its owner hands it text. Main thread.

#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

class QLabel;
class QPushButton;

namespace ansiloom::view {
class TerminalFindBar;
}

namespace tarnwick {

// The conversation text: read-only, and Escape is its owner's.
class ArchiveTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ArchiveTextView(QWidget* parent = nullptr);

    std::function<void()> onEscape;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ClaudeConversationView : public QWidget {
    Q_OBJECT
public:
    // The menu's find codes.
    enum FindTag { showFindInterface = 1, nextMatch = 2, previousMatch = 3 };

    explicit ClaudeConversationView(QWidget* parent = nullptr);

    std::function<void()> onClose;
    std::function<void()> onRefresh;

    // Shows `text` from its start and marks the archive loaded; the find bar
    // opens then when a find came while loading.
    void display(const std::string& text, const std::string& sessionID);
    // A find command: none is the plain Find. Before the text has arrived
    // it only asks for the find bar once the text is there.
    void find(std::optional<int> tag);
    // A read that failed: the text stays, the status says why.
    void showUnavailable();

    // {"loaded", "text", "findVisible", "selectedText", "status"}.
    nlohmann::json diagnostics() const;

    bool isLoaded() const { return isLoaded_; }
    bool findWhenLoaded() const { return findWhenLoaded_; }
    QString statusText() const { return statusText_; }
    ArchiveTextView* textView() const { return textView_; }
    ansiloom::view::TerminalFindBar* findBar() const { return findBar_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QPushButton* closeButton() const { return closeButton_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setStatus(const QString& text);
    void layoutChildren();
    void showFindBar();
    void hideFindBar();
    // Steps from the cursor to the next or previous match, wrapping once.
    bool findStep(bool forward);

    QWidget* header_ = nullptr;
    QLabel* status_ = nullptr;
    QString statusText_;
    ArchiveTextView* textView_ = nullptr;
    ansiloom::view::TerminalFindBar* findBar_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    bool findWhenLoaded_ = true;
    bool isLoaded_ = false;
};

}  // namespace tarnwick

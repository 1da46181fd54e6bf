#pragma once
// The find bar of a browser pane, under its tab strip: the search row the
// code editor uses (field, previous, next, match count) with a close button
// and a hairline, 38 points high while shown and 0 while hidden. Return
// steps forward, Shift+Return back, Escape asks to close; every change of
// the text asks to search. It only reports; the pane's find
// (BrowserPaneFind) talks to the page. Main thread.

#include <QWidget>

#include <functional>

class QLineEdit;

namespace tarnwick {

class CodeEditorSearchBar;
class HoverIconButton;

class BrowserFindBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownHeight = 38;

    explicit BrowserFindBar(QWidget* parent = nullptr);

    std::function<void()> onSearch;             // the text changed
    std::function<void(int direction)> onStep;  // 1 next, -1 previous
    std::function<void()> onClose;              // Escape in the field, the close button
    // The bound chord of a find command (2 next, 3 previous), for the tooltips.
    std::function<QString(int tag)> chordText;

    void setShown(bool shown);
    bool shown() const { return shown_; }
    QLineEdit* field() const;
    QString countText() const;
    void setCount(const QString& text);
    HoverIconButton* closeButton() const { return close_; }

    void retheme();
    void retranslate();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CodeEditorSearchBar* row_ = nullptr;
    HoverIconButton* close_ = nullptr;
    QWidget* hairline_ = nullptr;
    bool shown_ = false;
};

}  // namespace tarnwick

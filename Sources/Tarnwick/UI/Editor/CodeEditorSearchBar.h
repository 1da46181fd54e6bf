#pragma once
// The code editor's document search bar: a field, previous and next buttons
// and a match count, 38 points high while shown. Return steps forward,
// Shift+Return back, Escape asks to hide; every text change asks to search.
// It only reports; the pane runs the search.

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace tarnwick {

class CodeEditorSearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownHeight = 38;

    explicit CodeEditorSearchBar(QWidget* parent = nullptr);

    std::function<void()> onSearch;        // text changed or the field's action
    std::function<void(int step)> onStep;  // +1 next, -1 previous
    std::function<void()> onEscape;

    void setShown(bool shown);
    bool shown() const { return shown_; }
    QLineEdit* field() const { return field_; }
    QString query() const;
    void clear();
    void setCount(const QString& text);
    QString countText() const;
    void pressStep(int step);
    QToolButton* prevButton() const { return prev_; }
    QToolButton* nextButton() const { return next_; }
    void retheme();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* box_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* prev_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* count_ = nullptr;
    bool shown_ = false;
};

}  // namespace tarnwick

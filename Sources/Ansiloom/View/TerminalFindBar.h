#pragma once
// The find bar shown over a terminal view: a search field, previous and next
// buttons, three option toggles and a close button. It searches nothing
// itself; its owner connects the callbacks.

#include <QFrame>
#include <functional>

#include "Ansiloom/Selection/SearchService.h"

class QLineEdit;
class QToolButton;
class QCheckBox;

namespace ansiloom::view {

class TerminalFindBar : public QFrame {
    Q_OBJECT
public:
    explicit TerminalFindBar(QWidget* parent = nullptr);

    std::function<void(const QString&)> onSearchChanged;  // every edit, once
    std::function<void()> onFindNext;
    std::function<void()> onFindPrevious;
    std::function<void()> onClose;
    std::function<void(const SearchOptions&)> onOptionsChanged;

    QLineEdit* searchField() const { return searchField_; }
    QToolButton* previousButton() const { return previousButton_; }
    QToolButton* nextButton() const { return nextButton_; }
    QCheckBox* caseSensitiveButton() const { return caseSensitive_; }
    QCheckBox* regexButton() const { return regex_; }
    QCheckBox* wholeWordButton() const { return wholeWord_; }
    SearchOptions options() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* searchField_;
    QToolButton* previousButton_;
    QToolButton* nextButton_;
    QToolButton* closeButton_;
    QCheckBox* caseSensitive_;
    QCheckBox* regex_;
    QCheckBox* wholeWord_;
};

}  // namespace ansiloom::view

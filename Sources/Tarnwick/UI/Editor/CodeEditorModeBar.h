#pragma once
// The code editor's mode bar: a Source / Visual choice for markdown documents
// and the magnifier that opens the document search. 38 points high while
// wanted, 0 and hidden otherwise. It only shows state; the pane decides.

#include <QWidget>

#include <functional>

class QToolButton;

namespace tarnwick {

class HoverIconButton;

class CodeEditorModeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownHeight = 38;
    enum Segment { source = 0, visual = 1 };

    explicit CodeEditorModeBar(QWidget* parent = nullptr);

    // A segment the user picked, or the magnifier pressed.
    std::function<void(int segment)> onSegment;
    std::function<void()> onSearch;

    void setWanted(bool wanted);
    bool wanted() const { return wanted_; }
    void selectSegment(int segment);
    int selectedSegment() const;
    void setSearchEnabled(bool enabled);
    bool searchEnabled() const;
    // The magnifier's look follows the search bar: filled blue while it shows.
    void setSearchActive(bool active);
    void retheme();
    void pressSegment(int segment);
    void pressSearch();

private:
    QToolButton* segments_[2] = {nullptr, nullptr};
    HoverIconButton* searchButton_ = nullptr;
    QWidget* divider_ = nullptr;
    bool wanted_ = false;
    bool searchActive_ = false;
};

}  // namespace tarnwick

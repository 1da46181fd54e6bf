#pragma once
// The window's 38-pixel title bar inside the window (the window manager keeps
// its own frame): the sidebar toggle, the window title, the find pill in the
// middle and the equalize button at the right, and the makers of those
// controls. Main thread.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "Tarnwick/UI/Controls/ElidingLabel.h"

namespace tarnwick {

class TitleBarControls {
public:
    TitleBarControls() = delete;
    static constexpr int iconButtonSide = 28;
    static constexpr int findWidth = 280, findHeight = 24;

    static QToolButton* makeSidebarToggle(QWidget* parent);
    static QToolButton* makeEqualizeButton(QWidget* parent);
    static QPushButton* makeFindButton(QWidget* parent);
    static void styleTitleLabel(QLabel* label, bool lightTheme);
    static void styleFindButton(QPushButton* button, bool lightTheme);
    // The localised texts of the three buttons.
    static void applyLanguage(QToolButton* toggle, QPushButton* find, QToolButton* equalize);

private:
    static QToolButton* makeIconButton(QWidget* parent);
};

class TitleBarView : public QWidget {
    Q_OBJECT
public:
    explicit TitleBarView(QWidget* parent = nullptr);

    QToolButton* sidebarToggle() const { return toggle_; }
    ElidingLabel* titleLabel() const { return title_; }
    QPushButton* findButton() const { return find_; }
    QToolButton* equalizeButton() const { return equalize_; }

    int toggleLeading() const { return toggleLeading_; }
    void setToggleLeading(int leading);
    void setBackground(const QColor& colour);
    QColor background() const { return background_; }
    // Texts and icons in the theme's label colours.
    void applyTheme(bool lightTheme);
    void layoutNow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* toggle_;
    ElidingLabel* title_;
    QPushButton* find_;
    QToolButton* equalize_;
    QColor background_;
    int toggleLeading_;
};

}  // namespace tarnwick

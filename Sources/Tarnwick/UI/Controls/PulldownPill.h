#pragma once
// A flat rounded pill holding a label and a chevron; pressing it opens a
// menu 4 points below its bottom-left corner (the owner builds the menu).

#include <QLabel>
#include <QPushButton>

class QMenu;

namespace tarnwick {

class PulldownPill : public QPushButton {
    Q_OBJECT
public:
    static constexpr int menuGap = 4;

    explicit PulldownPill(const QString& title, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QLabel* chevron() const { return chevron_; }
    void setTitle(const QString& title);
    QString title() const { return title_; }
    // Shows `menu` under the pill, at least as wide as the pill.
    void popUp(QMenu& menu);
    void applyColors();
    QColor fillColor() const { return fill_; }
    QColor borderColor() const { return border_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString title_;
    QLabel* label_;
    QLabel* chevron_;
    QColor fill_, border_;
};

}  // namespace tarnwick

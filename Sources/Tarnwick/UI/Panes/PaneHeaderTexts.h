#pragma once
// The title and subtitle of a pane header, placed by hand instead of by the
// header's layout: the title centred, the subtitle (folder · branch icon,
// branch, agent summary) between the leading controls and the title, both
// cut so that neither draws over the other or over the buttons and chips
// (Core/Panes/PaneHeaderLayout.h). Follows the header's size and the
// controls shown at its edges. Main thread.

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarnwick {

// The subtitle: text with the branch icon inside, cut in its middle.
class PaneHeaderSubtitle : public QWidget {
    Q_OBJECT
public:
    explicit PaneHeaderSubtitle(QWidget* parent);

    // `folder` (with its separator) · icon · `branch`; no icon without a branch.
    void setParts(const QString& folder, bool hasBranch, const QString& branch);
    // The whole text as shown at full width, the icon left out.
    QString plainText() const;
    // The text as drawn now, "…" where it was cut, the icon left out.
    QString shownText() const;
    int naturalWidth() const;
    // Cuts the text to `width` (0 hides it).
    void setShownWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int measure(std::u32string_view text) const;
    std::u32string full_, shown_;
    QPixmap icon_;
};

class PaneHeaderTexts : public QObject {
    Q_OBJECT
public:
    PaneHeaderTexts(QWidget& header, QLabel& title, PaneHeaderSubtitle& subtitle);

    void setTitle(const QString& text);
    QString title() const { return title_; }
    void setSubtitle(const QString& folder, bool hasBranch, const QString& branch);
    PaneHeaderSubtitle* subtitle() const { return subtitle_; }
    QLabel* titleLabel() const { return titleLabel_; }
    // Places both texts now.
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayoutSoon();
    QPointer<QWidget> header_;
    QPointer<QLabel> titleLabel_;
    QPointer<PaneHeaderSubtitle> subtitle_;
    QString title_;
    bool pending_ = false;
};

}  // namespace tarnwick

#pragma once
// A capsule of icon segments, one of them selected. A press picks the
// segment under it (clamped to the ends); a press on the selected one does
// nothing. Drawn with one translucent colour: outline, selected segment and
// the separators that do not touch the selected segment.

#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace tarnwick {

class CapsuleSegmentedControl : public QWidget {
    Q_OBJECT
public:
    // `images` are masks: only their alpha counts, tinted by selection.
    CapsuleSegmentedControl(const std::vector<QImage>& images, const QStringList& tooltips, int width, int height,
                            std::optional<double> cornerRadius = std::nullopt, QWidget* parent = nullptr);

    std::function<void(int)> onSelect;
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    int segmentCount() const { return segmentCount_; }
    const std::vector<QLabel*>& iconViews() const { return iconViews_; }
    double segmentWidth() const { return static_cast<double>(width()) / segmentCount_; }
    // The segment a press at `x` picks.
    int segmentAt(double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tint();
    void layoutIcons();
    std::vector<QImage> images_;
    int selectedIndex_ = 0;
    int segmentCount_ = 1;
    std::optional<double> cornerRadius_;
    std::vector<QLabel*> iconViews_;
};

}  // namespace tarnwick

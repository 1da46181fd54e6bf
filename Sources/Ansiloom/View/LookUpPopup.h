#pragma once
// Look Up without a system dictionary panel: a small popup that shows the
// looked-up text over the cells it came from, each character centred in its
// slot of one or two cells so that it lines up with the terminal's text.

#include <QFont>
#include <QFrame>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

namespace ansiloom::view {

// Carried in a context-menu action's data for a Look Up item.
struct QuickLookMenuBox {
    QString text;
    QPointF point;  // view coordinates
};

// The text on the cell grid. A glyph wider than its slot pulls its
// neighbours closer (the half-slack may be negative). `lead` is the first
// glyph's half-slack: the text starts that far right of its first cell.
struct LookUpLayout {
    struct Cluster {
        QString text;
        QFont font;
        double x = 0;  // where its glyphs start, from the left of the first cell
    };
    std::vector<Cluster> clusters;
    double lead = 0;
    double width = 0;  // the slots, in pixels
};
LookUpLayout lookUpLayout(const QString& text, const QFont& normal, const std::optional<QFont>& wide,
                          double cellWidth);

class LookUpPopup final : public QFrame {
public:
    explicit LookUpPopup(QWidget* parent);
    // Shows `layout` with its first glyph's baseline start at `anchor`
    // (global coordinates).
    void showAt(const QString& text, LookUpLayout layout, QPoint anchor, const QColor& foreground,
                const QColor& background);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    LookUpLayout layout_;
    QColor foreground_;
    double ascent_ = 0;
};

}  // namespace ansiloom::view

Q_DECLARE_METATYPE(ansiloom::view::QuickLookMenuBox)

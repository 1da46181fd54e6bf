#pragma once
// A copy button a host lays over a drawn code block.

#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillset {

struct CodeBlockSelection {
    int64_t id = 0;  // the block's index in the token list
    QRectF rect;     // in the editor's visible area
    std::optional<QString> language;
    QString code;
    bool operator==(const CodeBlockSelection&) const = default;
};

// Lies exactly over `selection.rect` in its parent (which must be the
// editor's visible area), its label in the top-trailing corner: the language
// in capitals, when there is one, left of a copy icon. It keeps no state.
class CodeBlockButton : public QWidget {
    Q_OBJECT

public:
    CodeBlockButton(const CodeBlockSelection& selection, double topInset, double trailingInset,
                    std::function<void()> onCopy, QWidget* parent = nullptr);

    const CodeBlockSelection selection;
    const double topInset;
    const double trailingInset;
    // The label's area, in the button's coordinates.
    QRectF labelRect() const;
    // The icon: two offset rounded squares.
    static void drawCopyIcon(QPainter& painter, const QRectF& box, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QFont languageFont() const;
    QString languageText() const;
    std::function<void()> onCopy_;
};

}  // namespace quillset

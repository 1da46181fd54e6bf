// TerminalView Look Up: the text under a point (selection, link or word),
// where its popup goes so that the text lines up with its cells, and the
// definition shown under it.

#include <QAction>
#include <algorithm>
#include <cmath>

#include "Ansiloom/Selection/MendletGridSlice.h"
#include "Ansiloom/View/LookUpDefinitions.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

// Turns the point into a cell of the visible screen, without the scroll offset. With cells of 8 by
// 16, the point (100, 40) is column 12, row 2.
std::optional<LookUpTarget> TerminalView::quickLookTarget(QPointF point) {
    if (!cellDimension_ || !core_) return std::nullopt;
    const QSizeF cell = *cellDimension_;
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(cell.width() > 0) || !(cell.height() > 0)) return std::nullopt;
    const int col = static_cast<int>(point.x() / cell.width());
    const int row = static_cast<int>(point.y() / cell.height());
    return withTerminalState([&] { return lookUpTarget(*terminal_, core_->selection.get(), col, row); });
}

namespace {

// The baseline of a display row, kept on the visible screen.
double anchorBaseline(int displayRow, double viewHeight, double cellHeight, double baselineOffset) {
    // For a height of 400, cells of 16 and a baseline offset of 12, the last row is 24. Row 30 is
    // pulled back to 24 and gives 396; row -3 becomes 0 and gives 12.
    const int visible = static_cast<int>(viewHeight / cellHeight);
    // A view lower than one cell has no visible row, and the last index would be -1 without this
    // case.
    const int last = visible < 2 ? 0 : visible - 1;
    return cellHeight * std::min(last, std::max(displayRow, 0)) + baselineOffset;
}

}  // namespace

// The point returned is not the pointer's: x is the left edge of the target's column and y the
// baseline of its row. The cell size can be read unchecked because quickLookTarget gives nothing
// without one.
std::optional<std::pair<QString, QPointF>> TerminalView::quickLookMenuTarget(QPointF point) {
    const auto target = quickLookTarget(point);
    if (!target) return std::nullopt;
    const QSizeF cell = *cellDimension_;
    return std::pair(QString::fromStdString(target->text),
                     QPointF(cell.width() * target->col,
                             anchorBaseline(target->row, height(), cell.height(), baselineOffset_)));
}

std::optional<QVariantMap> TerminalView::quickLookTargetForTest(QPointF point) {
    const auto target = quickLookTarget(point);
    const auto menu = quickLookMenuTarget(point);
    if (!target || !menu) return std::nullopt;
    return QVariantMap{{QStringLiteral("text"), QString::fromStdString(target->text)},
                       {QStringLiteral("x"), menu->second.x()},
                       {QStringLiteral("y"), menu->second.y()},
                       {QStringLiteral("col"), target->col},
                       {QStringLiteral("row"), target->row}};
}

bool TerminalView::quickLook(QPointF point) {
    const auto menu = quickLookMenuTarget(point);
    if (!menu) return false;
    // The layout's lead shifts the anchor sideways. It is added here and in lookUpFromMenu, not in
    // quickLookMenuTarget, so callers of that method get the bare cell edge.
    const double lead = lookUpLayout(menu->first, fontSet_.normal, wideFont_, cellDimension_->width()).lead;
    showDefinition(menu->first, menu->second + QPointF(lead, 0));
    return true;
}

void TerminalView::lookUpFromMenu(const QAction* action) {
    // Actions that carry no look up box are ignored. The text and point come from the action, so
    // the screen is not searched again and may have changed since.
    if (!action || !action->data().canConvert<QuickLookMenuBox>()) return;
    const auto box = action->data().value<QuickLookMenuBox>();
    const double cellWidth = cellDimension_ ? cellDimension_->width() : 0;
    const double lead = lookUpLayout(box.text, fontSet_.normal, wideFont_, cellWidth).lead;
    showDefinition(box.text, box.point + QPointF(lead, 0));
}

// Gives the slice's text together with one rectangle per visible segment. No slice gives no target
// at all, while text without rectangles means that its place on screen can't be relied on.
std::optional<TerminalView::MendletTarget> TerminalView::mendletTarget(int utf16Count, int skippingTrailing,
                                                                       bool allowSyntheticBreaks) {
    if (!terminal_ || !cellDimension_) return std::nullopt;
    const QSizeF cell = *cellDimension_;
    return withTerminalState([&]() -> std::optional<MendletTarget> {
        const auto slice = mendletGridSlice(*terminal_, utf16Count, skippingTrailing, allowSyntheticBreaks);
        if (!slice) return std::nullopt;
        MendletTarget target{slice->text, {}, slice->exact};
        // Cells are not where the text is drawn while wide runs flow at their
        // natural width, nor while the program holds its output back.
        if ((slice->sawWide && wideRunNaturalFlow_) || terminal_->synchronizedOutputActive()) return target;
        const int yDisp = terminal_->buffer().yDisp();
        for (const auto& s : slice->segments) {
            // Segments carry buffer rows. With yDisp at 100 and 24 rows, row 103 is screen row 3,
            // while 99 and 124 fall outside and are left out. There can thus be fewer rectangles
            // than segments.
            const int row = s.row - yDisp;
            if (row < 0 || row >= terminal_->rows()) continue;
            // The end column is exclusive: columns 4 to 10 with cells 8 wide give x 32 and width
            // 48.
            target.rects.emplace_back(cell.width() * s.cols.start, cell.height() * row,
                                      cell.width() * (s.cols.end - s.cols.start), cell.height());
        }
        return target;
    });
}

void TerminalView::showDefinition(const QString& text, QPointF anchor) {
    // Made on first use and kept, so later look ups reuse the same popup.
    if (!lookUpPopup_) lookUpPopup_ = new LookUpPopup(this);
    const double cellWidth = cellDimension_ ? cellDimension_->width() : 0;
    lookUpPopup_->showAt(text, lookUpLayout(text, fontSet_.normal, wideFont_, cellWidth),
                         mapToGlobal(anchor.toPoint()), nativeForegroundColor(), nativeBackgroundColor());
    showDefinitionIn(*lookUpPopup_, text, fontSet_.normal, nativeForegroundColor());
}

}  // namespace ansiloom::view

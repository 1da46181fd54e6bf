// TerminalView mouse: local selection by dragging, the wheel, and the
// payload of explicit links.

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

namespace {

// Wheel: lines per notch of a standard mouse wheel (120 eighths of a degree).
constexpr int linesPerWheelNotch = 3;

}  // namespace

// --- Mouse: local selection and the wheel

Position TerminalView::mouseGridPosition(const QPointF& point) {
    const QSizeF cell = *cellDimension_;
    return withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        const int col = std::clamp(static_cast<int>(point.x() / cell.width()), 0, terminal_->cols() - 1);
        const int row = std::clamp(static_cast<int>(std::max(point.y(), 0.0) / cell.height()) + b.yDisp(), 0,
                                   std::max(b.lines().count() - 1, 0));
        return Position{col, row};
    });
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const Position at = mouseGridPosition(event->position());
    currentSelectionGesture_ = host_->beginSelectionGesture();
    selecting_ = true;
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak, at] {
        if (auto core = weak.lock(); core && core->selection) {
            core->selection->setSoftStart(at);
        }
    });
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const Position at = mouseGridPosition(event->position());
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitSelectionDrag(currentSelectionGesture_, [weak, at] {
        if (auto core = weak.lock(); core && core->selection) core->selection->dragExtend(at);
    });
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return QWidget::mouseReleaseEvent(event);
    selecting_ = false;
    host_->finishSelectionGesture(currentSelectionGesture_, {});
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    scrollAccumulator_ += event->angleDelta().y() / 120.0 * linesPerWheelNotch;
    const int lines = static_cast<int>(scrollAccumulator_);
    if (lines == 0) return;
    scrollAccumulator_ -= lines;
    // The alternate screen has no scrollback: the program gets cursor keys.
    if (withTerminalState([&] { return terminal_->isCurrentBufferAlternate(); })) {
        for (int i = 0; i < std::abs(lines); ++i) lines > 0 ? sendKeyUp() : sendKeyDown();
        return;
    }
    if (lines > 0)
        scrollUp(lines);
    else
        scrollDown(-lines);
}

// --- Links

std::optional<std::pair<std::string, std::map<std::string, std::string>>> TerminalView::urlAndParamsFrom(
    std::string_view payload) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto semi = payload.find(';', start);
        fields.push_back(
            payload.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (fields.size() < 2) return std::nullopt;
    auto split = [](std::string_view s, char sep) {
        std::vector<std::string_view> parts;
        for (std::size_t start = 0; start <= s.size();) {
            auto at = s.find(sep, start);
            if (at == std::string_view::npos) at = s.size();
            if (at > start) parts.push_back(s.substr(start, at - start));
            start = at + 1;
        }
        return parts;
    };
    std::map<std::string, std::string> params;
    for (auto item : split(fields[0], ':')) {
        const auto kv = split(item, '=');
        if (kv.size() == 2) params[std::string(kv[0])] = std::string(kv[1]);
    }
    return std::make_pair(std::string(fields[1]), params);
}

}  // namespace ansiloom::view

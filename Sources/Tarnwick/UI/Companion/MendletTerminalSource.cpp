/*
 * Finds the terminal view that has the focus and reads its input text and screen position for the
 * companion. Each of the three answers starts from focusedTerminalView, so nothing about the view
 * is kept between calls. While an input method is composing, both JSON answers shrink to the
 * composing flag, because the text is not settled yet. A missing view or an unusable request gives
 * nullopt.
 */
#include "Tarnwick/UI/Companion/MendletTerminalSource.h"

#include <climits>

#include <QApplication>
#include <QScreen>

#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

using ansiloom::view::TerminalView;
using nlohmann::json;

namespace {

// Climbs from the widget to its ancestors, so focus on a child of the terminal view still finds
// the view. A null widget, as from a window without focus, gives null.
TerminalView* terminalAbove(QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (auto* view = qobject_cast<TerminalView*>(widget)) return view;
    return nullptr;
}

}  // namespace

MendletTerminalSource& MendletTerminalSource::shared() {
    static MendletTerminalSource source;
    return source;
}

TerminalView* MendletTerminalSource::focusedTerminalView(bool* inActiveWindow) {
    // Set to false up front and to true only on the first path, so a view from the fallback search
    // is never reported as being in the active window.
    if (inActiveWindow) *inActiveWindow = false;
    if (QWidget* active = QApplication::activeWindow())
        if (TerminalView* view = terminalAbove(active->focusWidget())) {
            if (inActiveWindow) *inActiveWindow = true;
            return view;
        }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            if (TerminalView* view = terminalAbove(window->focusWidget())) return view;
    return nullptr;
}

bool MendletTerminalSource::focused() {
    bool active = false;
    TerminalView* view = focusedTerminalView(&active);
    // A view found in an inactive window does not count as focused, although the other two answers
    // still use it.
    return view && view->window() && active;
}

std::optional<json> MendletTerminalSource::precedingText() {
    // The cast gives null both for no view at all and for a terminal view that is not a
    // SuggestingTerminalView, the type whose GhostFeature knows the input.
    auto* view = dynamic_cast<SuggestingTerminalView*>(focusedTerminalView());
    if (!view) return std::nullopt;
    if (view->hasMarkedText()) return json{{"composing", true}};
    const auto input = view->feature<GhostFeature>().mendletPrecedingInput();
    if (!input) return std::nullopt;
    return json{{"text", input->text}, {"revision", input->revision}, {"confidence", input->confidence}};
}

std::optional<json> MendletTerminalSource::targetPayload(long long utf16Count, long long trailing) {
    TerminalView* view = focusedTerminalView();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!view || !view->window() || !primary) return std::nullopt;
    if (view->hasMarkedText()) return json{{"composing", true}};
    // Checked before the casts below: 3000000000 is above INT_MAX (2147483647) and would not
    // survive the narrowing to int.
    if (utf16Count < 0 || utf16Count > INT_MAX || trailing < 0 || trailing > INT_MAX) return std::nullopt;
    const auto target = view->mendletTarget(static_cast<int>(utf16Count), static_cast<int>(trailing), true);
    if (!target) return std::nullopt;
    // Global positions are made relative to the primary screen's corner. With that screen at
    // (1920, 0), a global point (2000, 50) goes out as (80, 50); a point on a screen to its left
    // gets a negative x.
    const QPoint origin = primary->geometry().topLeft();
    json rects = json::array();
    for (const QRectF& r : target->rects) {
        const QPointF topLeft = view->mapToGlobal(r.topLeft()) - QPointF(origin);
        rects.push_back({{"x", topLeft.x()}, {"y", topLeft.y()}, {"w", r.width()}, {"h", r.height()}});
    }
    return json{{"text", target->text},
                {"rects", rects},
                {"coordSpace", "screen"},
                {"exact", target->exact},
                {"composing", false}};
}

}  // namespace tarnwick

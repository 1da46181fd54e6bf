#pragma once
// A widget that keeps its descendants' popovers inside an area of its own
// (above a toolbar, say). Popovers look for it among their anchor's parents.

#include <QRect>
#include <QWidget>

namespace tarnwick {

class PopoverRoom {
public:
    virtual ~PopoverRoom() = default;
    // The area, in screen coordinates; empty leaves the screen's.
    virtual QRect popoverRoom() const = 0;

    // The nearest room among `widget`'s parents, else an empty rectangle.
    static QRect around(const QWidget* widget) {
        for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
            if (auto* room = dynamic_cast<const PopoverRoom*>(w)) return room->popoverRoom();
        return {};
    }
};

}  // namespace tarnwick

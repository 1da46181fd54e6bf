#pragma once
// What the pen bridges accept from a page: the scroll message's offsets.

#include <QPointF>
#include <QVariant>

#include <optional>

namespace tarnwick::browserpen {

// The offsets of a scroll message, an object whose "sx" and "sy" are
// numbers; none for any other body.
std::optional<QPointF> scrollOffsets(const QVariant& body);

}  // namespace tarnwick::browserpen

/*
 * Reads a page's scroll message and yields a point only when the body is a map with two finite
 * numbers.
 */
#include "Tarnwick/Core/Browser/BrowserPenMessages.h"

#include <QVariantMap>

#include <cmath>

namespace tarnwick::browserpen {

namespace {

std::optional<double> number(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const double d = v.toDouble();
            if (std::isfinite(d)) return d;
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<QPointF> scrollOffsets(const QVariant& body) {
    if (body.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap object = body.toMap();
    // A missing key gives an invalid QVariant, which number() rejects.
    const auto sx = number(object.value(QStringLiteral("sx")));
    const auto sy = number(object.value(QStringLiteral("sy")));
    if (!sx || !sy) return std::nullopt;
    return QPointF(*sx, *sy);
}

}  // namespace tarnwick::browserpen

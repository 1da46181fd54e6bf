#include "Tarnwick/UI/Controls/ApplicationStyle.h"

#include <QApplication>
#include <QStyleFactory>

namespace tarnwick {

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon ApplicationStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    const bool ownIcon =
        icon == SP_MessageBoxQuestion || icon == SP_MessageBoxInformation || icon == SP_MessageBoxWarning;
    if (ownIcon) {
        const QIcon app = QApplication::windowIcon();
        if (!app.isNull() && !app.availableSizes().isEmpty()) return app;
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace tarnwick

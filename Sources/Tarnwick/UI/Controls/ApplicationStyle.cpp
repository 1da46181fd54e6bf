#include "Tarnwick/UI/Controls/ApplicationStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>

namespace tarnwick {

namespace {

// A stock icon loaded when it is first drawn or measured. Every menu bar
// asks for its extension arrow when it is made, and loading one probes
// every image format plugin: the first window would wait for that.
class FirstUseStyleIcon final : public QIconEngine {
public:
    FirstUseStyleIcon(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // Asking for null counts as a first use too: the answer depends on what the style returns.
    bool isNull() override { return icon().isNull(); }
    // The copy takes the loaded icon and the flag along, so cloning a loaded engine costs no
    // second load.
    QIconEngine* clone() const override { return new FirstUseStyleIcon(*this); }

private:
    QIcon& icon() {
        if (!loaded_) {
            // Set before the request, so an empty result is not asked for again. If the style is
            // gone by then, the icon stays empty.
            loaded_ = true;
            if (style_) icon_ = style_->standardIcon(which_);
        }
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
    bool loaded_ = false;
};

}  // namespace

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon ApplicationStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    const bool ownIcon =
        icon == SP_MessageBoxQuestion || icon == SP_MessageBoxInformation || icon == SP_MessageBoxWarning;
    if (ownIcon) {
        const QIcon app = QApplication::windowIcon();
        // An icon can be non-null and still offer no sizes; the stock icon is then kept.
        if (!app.isNull() && !app.availableSizes().isEmpty()) return app;
    }
    // The engine has no place for a style option, so a request that carries one is answered
    // directly. It gets the base style, since asking this one would only return another deferred
    // icon.
    if ((icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) && !option)
        return QIcon(new FirstUseStyleIcon(baseStyle(), icon));
    return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace tarnwick

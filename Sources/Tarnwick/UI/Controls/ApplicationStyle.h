#pragma once
// The application's widget style: Fusion, with the application's own icon
// in its questions and notices (paste, close, saving), as a desktop's
// programs show in their confirmations, instead of Fusion's stock question,
// information and warning bitmaps. Errors keep the stock error icon. Main
// thread.

#include <QProxyStyle>

namespace tarnwick {

class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    ApplicationStyle();
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace tarnwick

// The application's style: its questions, notices and warnings show the
// application's icon, its errors the stock error icon, and without an
// application icon every box keeps the stock one.
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Controls/ApplicationStyle.h"

namespace tarnwick {
namespace {

QColor iconCentre(QMessageBox::Icon icon, ApplicationStyle& style) {
    QMessageBox box;
    box.setStyle(&style);
    box.setIcon(icon);
    const QImage image = box.iconPixmap().toImage();
    if (image.isNull()) return {};
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(ApplicationStyle, MessageBoxesShowTheApplicationsIconExceptErrors) {
    const QIcon before = QApplication::windowIcon();
    ApplicationStyle style;
    QPixmap red(64, 64);
    red.fill(Qt::red);
    const QColor appColour = QColor(Qt::red);
    struct Case {
        QMessageBox::Icon icon;
        bool own;
    };
    QApplication::setWindowIcon(QIcon(red));
    for (const Case& c : {Case{QMessageBox::Question, true}, Case{QMessageBox::Information, true},
                          Case{QMessageBox::Warning, true}, Case{QMessageBox::Critical, false}}) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        const QColor got = iconCentre(c.icon, style);
        ASSERT_TRUE(got.isValid());
        EXPECT_EQ(got == appColour, c.own);
    }
    QApplication::setWindowIcon(QIcon());
    const QColor stock = iconCentre(QMessageBox::Question, style);
    EXPECT_TRUE(stock.isValid());
    EXPECT_NE(stock, appColour);
    QApplication::setWindowIcon(before);
}

}  // namespace
}  // namespace tarnwick

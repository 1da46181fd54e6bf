#pragma once
// The account menu's entries that carry a usage note ("work   91%"): the
// name as the menu draws any entry, then the note in its own colour and
// font, both taken from the entry (`noteColorProperty`, `noteFontProperty`).
// Every other entry and element is the application's style. Main thread.

#include <QColor>
#include <QFont>
#include <QProxyStyle>

class QAction;

namespace tarnwick {

class AccountMenuStyle : public QProxyStyle {
public:
    static constexpr const char* noteProperty = "note";
    static constexpr const char* noteColorProperty = "noteColor";
    static constexpr const char* noteFontProperty = "noteFont";

    AccountMenuStyle();
    // The style of every account menu (it holds no state).
    static AccountMenuStyle* shared();
    // Marks `entry`, whose text ends with `note`, to draw the note so.
    static void setNote(QAction& entry, const QString& note, const QColor& color, const QFont& font);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

}  // namespace tarnwick

#include "Tarnwick/UI/Settings/SettingsPageParts.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

QLabel* sizedLabel(const QString& text, double points, QColor color, bool wrap, QFont::Weight weight) {
    auto* label = new PlainLabel(text);
    QFont f = label->font();
    f.setPointSizeF(points * 0.75);
    f.setWeight(weight);
    label->setFont(f);
    if (color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    }
    label->setWordWrap(wrap);
    return label;
}

QVBoxLayout* freshColumn(QLayout* holder, QWidget*& content, int spacing) {
    if (content) {
        holder->removeWidget(content);
        content->hide();
        content->deleteLater();
    }
    content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    holder->addWidget(content);
    return column;
}

}  // namespace tarnwick

/*
 * Shows a definition under the text in a popup, even when the answer arrives long after the
 * question. showDefinitionIn reuses one child label per popup, found by its object name, and keeps
 * a request counter on it as a dynamic property. The source's callback captures the counter's
 * value and gives up if it has changed since.
 */
#include "Ansiloom/View/LookUpDefinitions.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVariant>

namespace ansiloom::view {

namespace {

std::shared_ptr<DefinitionSource>& installedSource() {
    static std::shared_ptr<DefinitionSource> source;
    return source;
}

const QString labelName = QStringLiteral("lookUpDefinition");
const char* const serialProperty = "lookUpSerial";
// The popup's own margin around its text.
constexpr int popupPadding = 4;

}  // namespace

void setDefinitionSource(std::shared_ptr<DefinitionSource> source) { installedSource() = std::move(source); }

std::shared_ptr<DefinitionSource> definitionSource() { return installedSource(); }

QLabel* definitionLabel(const QFrame& popup) { return popup.findChild<QLabel*>(labelName, Qt::FindDirectChildrenOnly); }

void showDefinitionIn(QFrame& popup, const QString& text, const QFont& font, const QColor& foreground) {
    QLabel* label = definitionLabel(popup);
    if (!label) {
        label = new QLabel(&popup);
        label->setObjectName(labelName);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // Hidden before the source is looked up, so an old answer does not stay under new text even
    // when there is no source.
    label->hide();
    // An unset property reads as 0, so the first request is number 1. Counting up without a source
    // too makes late answers to earlier requests stale.
    const int serial = label->property(serialProperty).toInt() + 1;
    label->setProperty(serialProperty, serial);
    const auto source = definitionSource();
    if (!source) return;
    // The popup is laid out for the looked-up text alone; the answer goes below.
    const QSize textSize = popup.size();
    QPointer<QLabel> weak(label);
    source->define(text, [weak, serial, textSize, font, foreground](const QString& definition) {
        if (!weak || weak->property(serialProperty).toInt() != serial || definition.isEmpty()) return;
        auto* frame = qobject_cast<QFrame*>(weak->parentWidget());
        if (!frame || !frame->isVisible()) return;
        weak->setFont(font);
        QPalette palette = weak->palette();
        palette.setColor(QPalette::WindowText, foreground);
        weak->setPalette(palette);
        weak->setText(definition);
        weak->adjustSize();
        weak->move(popupPadding, textSize.height());
        // Grows from the captured text size, not the current one: text of 60x24 with a 100x18
        // label gives 108x46.
        frame->resize(std::max(textSize.width(), weak->width() + 2 * popupPadding),
                      textSize.height() + weak->height() + popupPadding);
        weak->show();
    });
}

}  // namespace ansiloom::view

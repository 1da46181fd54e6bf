#pragma once
// The application's labels. A QLabel guesses rich text from a leading tag, and
// its rich text loads every <img src> it names, on the window thread: a title a
// program sets, a folder or file name, a branch or an agent's words would
// then open a FIFO or a 2 GB file. So every label here takes its text as
// plain text; the one that draws its own markup says so where it is made
// (scripts/check-plain-labels.sh finds any other).

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace tarnwick {

class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QLabel(parent, flags) {
        setTextFormat(Qt::PlainText);
    }
    // The format is set before the text: a QLabel lays its text out as it gets it.
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {})
        : PlainLabel(parent, flags) {
        setText(text);
    }
};

// A tooltip shows rich text by the same guess; outside text goes through this.
inline QString plainToolTip(const QString& text) {
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}
// The text a tooltip or an escaped box text shows (for reports): the markup undone.
inline QString shownText(const QString& tip) {
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// A message box takes its main text as the box's format says (set it to
// Qt::PlainText where the box is made); its informative label is made by the
// first informative text and takes no format from the box, so it is made with
// a blank and set to plain text before the real text reaches it.
inline void setPlainInformativeText(QMessageBox& box, const QString& text) {
    if (text.isEmpty()) {
        box.setInformativeText(text);
        return;
    }
    box.setInformativeText(QStringLiteral(" "));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.setInformativeText(text);
}

}  // namespace tarnwick

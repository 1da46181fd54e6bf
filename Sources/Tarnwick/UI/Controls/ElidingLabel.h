#pragma once
// A label that cuts its text at the tail with an ellipsis. Main thread.

#include <QLabel>

#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

class ElidingLabel : public PlainLabel {
    Q_OBJECT
public:
    using PlainLabel::PlainLabel;
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElided();
    QString full_;
};

}  // namespace tarnwick

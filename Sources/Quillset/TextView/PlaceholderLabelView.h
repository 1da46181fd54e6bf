#pragma once
// The text drawn in an empty editor. Clicks pass through to the text view.

#include <QWidget>
#include <optional>

namespace quillset {

class PlaceholderLabelView : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderLabelView(QWidget* parent = nullptr);
    std::optional<QString> attributedText;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillset

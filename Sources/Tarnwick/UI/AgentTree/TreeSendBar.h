#pragma once
// The send bar under the main agent's log: a line field (Return submits)
// and a drawn round arrow button that is blue while the line holds more
// than spaces and tabs, with the failure text under them while the last
// send was refused. The draft and the failure live in the canvas; the bar
// shows them and reports edits and submits. Main thread.

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tarnwick {

class TreeSendButton : public QWidget {
    Q_OBJECT
public:
    explicit TreeSendButton(QWidget* parent = nullptr);
    void setActive(bool active);
    bool active() const { return active_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool active_ = false;
};

class TreeSendBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 460;

    explicit TreeSendBar(QWidget* parent = nullptr);
    void setDraft(const QString& draft);
    void setFailed(bool failed);

    QLineEdit* field() const { return field_; }
    TreeSendButton* button() const { return button_; }
    bool failureShown() const;
    QString failureText() const;

    // Only spaces and tabs at either end are ignored.
    static bool hasText(const QString& draft);

Q_SIGNALS:
    void draftEdited(const QString& draft);
    void submitted();

private:
    QLineEdit* field_;
    TreeSendButton* button_;
    QLabel* failure_;
};

}  // namespace tarnwick

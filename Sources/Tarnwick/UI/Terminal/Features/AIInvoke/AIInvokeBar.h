#pragma once
// The one-line "ask in plain words" bar at the bottom of a terminal pane: a
// request field, a backend sprite at its left, a hint and a spinner at its
// right, and a short answer above the row when one came. It knows nothing of
// backends or the terminal: it reports Return, Escape and sprite clicks and
// is driven by present, setBusy, setBackend and showAnswer. Main thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

class QLabel;
class QLineEdit;

namespace tarnwick {

class AIInvokeSpinner;

class AIInvokeBar : public QWidget {
    Q_OBJECT
public:
    // `presentationState` is what the sprite shows while busy.
    AIInvokeBar(std::function<std::string()> presentationState, QWidget* parent);

    std::function<void(const QString&)> onSubmit;  // Return while not busy, the text untrimmed
    std::function<void()> onClose;                 // Escape in the field
    std::function<void()> onIconTap;               // a sprite click while not busy

    int desiredHeight(int width);
    void present();
    void setBusy(bool busy, const QString& label);
    void setBackend(const std::string& name);
    void showAnswer(const QString& text);
    // The owner's error text, or "" to clear.
    void setHint(const QString& text);

    bool isBusy() const { return busy_; }
    QLineEdit* field() const { return field_; }
    QLabel* hint() const { return hint_; }
    QLabel* answer() const { return answer_; }
    AgentDotSpriteView* sprite() const { return sprite_; }
    const std::optional<std::string>& spriteBackend() const { return spriteBackend_; }
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    int answerHeight(int width) const;

    std::function<std::string()> presentationState_;
    bool busy_ = false;
    QPointer<AgentDotSpriteView> sprite_;
    std::optional<std::string> spriteBackend_;
    QLineEdit* field_;
    QLabel* hint_;
    AIInvokeSpinner* spinner_;
    QLabel* answer_;
};

}  // namespace tarnwick

/*
 * Draws the request bar and places its parts by hand: an input row pinned to the bottom edge, with
 * the answer growing upwards from it. Changes of text, sprite or busy state run `layOut` again,
 * which reads the labels' current text, so text is set before it is called. Keys in the field and
 * clicks on the sprite come in through `eventFilter` and leave as callbacks. `busy_` holds back
 * submitting and icon taps, and also decides what the sprite shows.
 */
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/AIInvokeRules.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

namespace tarnwick {

// A small turning arc while busy; hidden when stopped.
class AIInvokeSpinner : public QWidget {
public:
    explicit AIInvokeSpinner(QWidget* parent) : QWidget(parent) {
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // Thirty degrees every 80 ms: a full turn takes 12 ticks, just under a second.
            angle_ = (angle_ + 30) % 360;
            update();
        });
        hide();
    }
    void start() {
        show();
        timer_.start();
    }
    void stop() {
        timer_.stop();
        hide();
    }
    bool spinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 200), 2));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the negative start
        // turns the arc clockwise. The span of 270 degrees leaves a quarter open, which makes the
        // turning visible.
        p.drawArc(QRectF(2, 2, width() - 4, height() - 4), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

namespace {

constexpr int spriteSide = 16;
constexpr int answerMargin = 12;
// The 38-point input row plus a gap of 4, measured up from the bar's bottom edge to the answer's.
constexpr int answerTopFromBottom = 42;

QString l10n(std::string_view key) { return L10n::shared().text(key); }

// A name not listed here, such as the "cloud" that `present` starts with, gives no kind; the
// sprite is still made.
std::optional<AgentKind> kindForBackend(const std::string& name) {
    if (name == "claude") return AgentKind::claude;
    if (name == "codex") return AgentKind::codex;
    if (name == "gemini") return AgentKind::gemini;
    return std::nullopt;
}

}  // namespace

AIInvokeBar::AIInvokeBar(std::function<std::string()> presentationState, QWidget* parent)
    : QWidget(parent),
      presentationState_(std::move(presentationState)),
      field_(new QLineEdit(this)),
      hint_(new PlainLabel(this)),
      spinner_(new AIInvokeSpinner(this)),
      answer_(new PlainLabel(this)) {
    setObjectName(QStringLiteral("AIInvokeBar"));
    QFont fieldFont = font();
    fieldFont.setPointSizeF(13);
    field_->setFont(fieldFont);
    field_->setFrame(false);
    field_->setPlaceholderText(l10n("ai.placeholder"));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    field_->installEventFilter(this);

    QFont hintFont = font();
    hintFont.setPointSizeF(10);
    hint_->setFont(hintFont);
    hint_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 115);"));

    QFont answerFont = font();
    answerFont.setPointSizeF(12);
    answer_->setFont(answerFont);
    answer_->setWordWrap(true);
    answer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    answer_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 235); background: transparent;"));
    answer_->hide();
}

int AIInvokeBar::answerHeight(int width) const {
    // The wrapped height for the text's real width: a bar 400 wide leaves 376. The floor of 1
    // keeps a very narrow bar from asking with zero or a negative width.
    return answer_->heightForWidth(std::max(width - 2 * answerMargin, 1));
}

int AIInvokeBar::desiredHeight(int width) {
    return aiinvoke::desiredHeight(answerHeight(width), !answer_->text().isEmpty());
}

void AIInvokeBar::present() {
    show();
    setBusy(false, l10n("ai.generating"));
    hint_->clear();
    field_->clear();
    answer_->clear();
    // Only a bar without a sprite gets the default, so reopening keeps the backend chosen before.
    if (!sprite_) setBackend("cloud");
    layOut();
    field_->setFocus(Qt::OtherFocusReason);
}

void AIInvokeBar::setBusy(bool busy, const QString& label) {
    busy_ = busy;
    // The provider reads `busy_`, so the flag must be set before this, which updates the sprite at
    // once.
    if (sprite_ && sprite_->provider()) sprite_->apply(sprite_->provider()());
    if (busy) {
        hint_->setText(label);
        spinner_->start();
    } else {
        // The label is not used here: the hint keeps its text until `showAnswer`, `setHint` or
        // `present` replaces it.
        spinner_->stop();
    }
    layOut();
}

void AIInvokeBar::setBackend(const std::string& name) {
    if (sprite_ && spriteBackend_ == name) return;
    spriteBackend_ = name;
    // Deleting also clears the `QPointer`; on the first call it is null and nothing happens.
    delete sprite_.data();
    // The provider is handed to another object, so it holds a guarded pointer: once the bar is
    // gone it answers "logo" instead of reading a dead object.
    QPointer<AIInvokeBar> self(this);
    auto provider = [self]() -> AgentSpriteState {
        if (!self || !self->busy_ || !self->presentationState_) return AgentSpriteState("logo");
        return AgentSpriteState(self->presentationState_());
    };
    sprite_ = new AgentDotSpriteView(kindForBackend(name), spriteSide, provider, std::nullopt, this);
    sprite_->setToolTip(l10n("ai.switchBackendTooltip"));
    sprite_->setCursor(Qt::PointingHandCursor);
    sprite_->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    sprite_->show();
    layOut();
}

void AIInvokeBar::showAnswer(const QString& text) {
    answer_->setText(text);
    field_->clear();
    hint_->setText(l10n("ai.escToClose"));
    layOut();
    field_->setFocus(Qt::OtherFocusReason);
}

void AIInvokeBar::setHint(const QString& text) {
    hint_->setText(text);
    layOut();
}

bool AIInvokeBar::spinning() const { return spinner_->spinning(); }

void AIInvokeBar::layOut() {
    const int w = width();
    const int rowTop = height() - aiinvoke::rowHeight;  // the input row is the bottom 38 points
    if (sprite_) sprite_->setGeometry(12, rowTop + 11, spriteSide, spriteSide);
    spinner_->setGeometry(w - 26, rowTop + 11, 16, 16);
    // The field ends where the hint begins, or at the spinner's left edge without one, so the hint
    // is placed first. In a bar 400 wide the spinner starts at 374; a hint 60 wide starts at 308
    // and ends 6 short of it.
    int anchorLeft = w - 26;
    if (!hint_->text().isEmpty()) {
        const QSize size = hint_->sizeHint();
        hint_->setGeometry(w - size.width() - 32, rowTop + (aiinvoke::rowHeight - size.height()) / 2, size.width(),
                           size.height());
        hint_->show();
        anchorLeft = hint_->x();
    } else {
        hint_->hide();
    }
    const int fieldHeight = field_->sizeHint().height();
    field_->setGeometry(aiinvoke::fieldX, rowTop + (aiinvoke::rowHeight - fieldHeight) / 2,
                        aiinvoke::fieldWidth(anchorLeft), fieldHeight);
    if (answer_->text().isEmpty()) {
        answer_->hide();
    } else {
        // The bottom edge is fixed, so a taller answer moves its top up until the cap; text beyond
        // that is cut off.
        const int h = std::min(answerHeight(w), aiinvoke::maxAnswerHeight);
        answer_->setGeometry(answerMargin, height() - answerTopFromBottom - h, w - 2 * answerMargin, h);
        answer_->show();
    }
}

void AIInvokeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-point inset keeps the one-point outline wholly inside the widget, where it is not
    // clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    p.fillPath(path, QColor(0, 0, 0, 209));
    p.setPen(QPen(QColor(255, 255, 255, 41), 1));
    p.drawPath(path);
}

void AIInvokeBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

bool AIInvokeBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Swallowed while busy: a second request cannot start.
            if (!busy_ && onSubmit) onSubmit(field_->text());
            // Consumed even when nothing was submitted, so the line edit never handles Return
            // itself.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (onClose) onClose();
            return true;
        }
    }
    if (watched == sprite_.data() && event->type() == QEvent::MouseButtonRelease) {
        if (!busy_ && onIconTap) onIconTap();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarnwick

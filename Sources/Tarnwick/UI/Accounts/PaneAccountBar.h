#pragma once
// The thin strip under a terminal pane's header while Claude Code or Codex
// runs there: the account the agent uses, a menu of the pane's other
// accounts with their quota use, whether this launch can be switched at
// all, the switch's status line, and Cancel or Details while a switch runs
// or has failed. A passive view: the pane renders a model into it and binds
// its callbacks; it never talks to the switch. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/Accounts/PaneAccountTargets.h"

class QLabel;
class QMenu;
class QToolButton;

namespace tarnwick {

class AgentDotSpriteView;

class PaneAccountBar : public QWidget {
    Q_OBJECT
public:
    using State = PaneAccountSwitchValues::State;
    using Target = PaneAccountSwitchValues::Target;
    using Failure = PaneAccountSwitchValues::Failure;
    using Item = PaneAccountBarItem;

    struct Model {
        std::vector<Item> items{};
        std::string title{};
        std::optional<std::string> ineligible{};
        State state = State::idle;
        std::string message{};
        std::optional<Failure> failure{};
        std::optional<std::string> setupGuidance{};
        AgentKind kind = AgentKind::claude;
        bool operator==(const Model&) const = default;
    };

    enum class Trailing { hidden, cancel, details };

    // The height the pane gives a shown bar.
    static constexpr int shownHeight = 22;
    // A recovery command is shown this long in the failure menu; copying
    // passes all of it.
    static constexpr int recoveryDisplayChars = 120;

    explicit PaneAccountBar(QWidget* parent = nullptr);
    ~PaneAccountBar() override;

    std::function<void(const Target&)> onSelect;
    std::function<void()> onCancel;
    std::function<void()> onDismissFailure;
    std::function<void()> onAddAccount;
    std::function<void(const std::string&)> onCopy;

    void render(const Model& model);
    // Theme colours again, then the stored model again.
    void retheme();
    const Model& model() const { return model_; }

    // --- Actions (menu entries and buttons reach these; tests too).
    void selectItem(int index);
    void addAccount();
    void trailingTapped();
    void copyRecover(int index);
    void dismissFailure();
    // The failure menu as it would open now; none without a failure.
    std::unique_ptr<QMenu> buildFailureMenu();

    // --- What is shown, for tests and the driver.
    QToolButton* popup() const { return popup_; }
    QMenu* accountMenu() const { return menu_.get(); }
    QLabel* badge() const { return badge_; }
    QLabel* message() const { return message_; }
    QToolButton* trailing() const { return trailing_; }
    Trailing trailingKind() const { return trailingKind_; }
    QColor messageColor() const;
    // How many sprites were made (one per kind change).
    int spritesMade() const { return spritesMade_; }
    AgentKind spriteKind() const { return spriteKind_; }

    // Whether account entries may be chosen in this state.
    static bool choosable(State state);
    // The message line's text for a model.
    static std::string messageText(const Model& model);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFailureMenu();
    void makeSprite(AgentKind kind);
    QColor grey(double lightAlpha, double darkAlpha) const;

    Model model_{};
    bool light_ = false;
    AgentKind spriteKind_ = AgentKind::claude;
    int spritesMade_ = 0;
    Trailing trailingKind_ = Trailing::hidden;
    QWidget* hairline_ = nullptr;
    QPointer<AgentDotSpriteView> sprite_;
    QToolButton* popup_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* message_ = nullptr;
    QToolButton* trailing_ = nullptr;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace tarnwick

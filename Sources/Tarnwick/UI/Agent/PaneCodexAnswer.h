#pragma once
// A pane's terminal view as the Codex question answerer sees it: its screen
// read under the terminal lock, its key path, its pseudo-terminal and the
// input guards. Holds the view weakly: once the view is gone it reports no
// process, so an answer in flight stops. Main thread.

#include <QPointer>

#include "Tarnwick/Core/Codex/CodexQuestionAnswer.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

class ViewCodexAnswerPane final : public CodexAnswerPane {
public:
    explicit ViewCodexAnswerPane(SuggestingTerminalView& view, QObject* parent = nullptr);

    ScreenLines screenLines() override;
    ScreenLines promptBoxLines() override;
    void send(const std::string& bytes) override;

    bool hasProcess() const override;
    int childFd() const override;
    int shellPid() const override;
    int foregroundProcessGroup() const override;
    std::uint64_t ptyGeneration() const override;
    std::uint64_t userInputGeneration() const override;
    bool hasMarkedText() const override;
    bool isSecretInput() const override;
    bool isShellForeground() const override;
    bool keeperReplayActive() const override;
    bool bracketedPaste() const override;
    // The view has no broadcast mode: never part of one.
    std::optional<bool> broadcastParticipating() const override { return std::nullopt; }
    std::optional<Clock::time_point> lastUserKeyAt() const override;

    bool injectionHold() const override;
    void setInjectionHold(bool on) override;
    void setAgentInjecting(bool on) override;
    void clearMirror() override;

private:
    QPointer<SuggestingTerminalView> view_;
};

}  // namespace tarnwick

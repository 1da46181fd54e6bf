#pragma once
// Types the answer to a Codex question into the pane's question screen as the
// user would, one verified keystroke at a time, stopping rather than guessing.
// Main thread only.

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick {

struct CodexQuestionAnswer {
    std::string requestId{};
    std::string threadId{};
    std::string question{};
    std::vector<std::string> options{};
    std::string answer{};

    // All five keys required with their types; others ignored.
    static std::optional<CodexQuestionAnswer> fromJson(const nlohmann::json& j);
};

// What answering needs of the pane's terminal view.
class CodexAnswerPane : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    using QObject::QObject;

    // The visible lines, read under the terminal lock.
    virtual ScreenLines screenLines() = 0;
    virtual ScreenLines promptBoxLines() = 0;
    // Through the view's input path.
    virtual void send(const std::string& bytes) = 0;

    virtual bool hasProcess() const = 0;
    virtual int childFd() const = 0;
    virtual int shellPid() const = 0;
    virtual int foregroundProcessGroup() const = 0;  // tcgetpgrp of childFd
    virtual std::uint64_t ptyGeneration() const = 0;
    virtual std::uint64_t userInputGeneration() const = 0;
    virtual bool hasMarkedText() const = 0;
    virtual bool isSecretInput() const = 0;
    virtual bool isShellForeground() const = 0;
    virtual bool keeperReplayActive() const = 0;
    virtual bool bracketedPaste() const = 0;  // the terminal's mode now
    virtual std::optional<bool> broadcastParticipating() const = 0;
    virtual std::optional<Clock::time_point> lastUserKeyAt() const = 0;

    virtual bool injectionHold() const = 0;
    virtual void setInjectionHold(bool on) = 0;
    virtual void setAgentInjecting(bool on) = 0;
    virtual void clearMirror() = 0;
};

namespace AgentInjector {

using Completion = std::function<void(bool accepted, std::optional<std::string> message)>;

// Clock and timer, injectable for tests; the defaults are the steady clock
// and QTimer single shots.
struct AnswerEnvironment {
    std::function<CodexAnswerPane::Clock::time_point()> now{};
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after{};
};

namespace messages {
inline constexpr const char* refused = "この質問は自動入力できません。端末の質問欄から回答してください。";  // A
inline constexpr const char* busy = "端末で入力中、または接続が変わりました。入力を止めて再試行してください。";  // B
inline constexpr const char* noScreen = "Codex の質問欄を確認できません。端末で質問を開いて再試行してください。";  // C
inline constexpr const char* changed = "端末の接続が変わりました。";  // D
inline constexpr const char* notFound =
    "対象の質問が見つかりません。端末で該当する質問を開いて再試行してください。";  // E
inline constexpr const char* userText = "質問欄に入力中の文章があります。端末から回答してください。";  // F
inline constexpr const char* unverified = "質問欄の入力を確認できません。端末で確認してください。";  // G
inline constexpr const char* unconfirmed = "送信後の状態を確認できません。再送せず端末を確認してください。";  // H
inline constexpr const char* interrupted = "端末の入力状態が変わったため、送信を止めました。";  // I
}  // namespace messages

// The pane is held weakly: destroyed between steps, the call finishes with
// the interrupted message.
void answerCodexQuestion(const CodexQuestionAnswer& answer, CodexAnswerPane* into, std::function<bool()> stillValid,
                         Completion completion, AnswerEnvironment env = {});

}  // namespace AgentInjector
}  // namespace tarnwick

#pragma once
// Records one menu shortcut from the next key press anywhere in the
// application: an event filter on the application, installed only while
// recording, takes every key press (no window, field or menu sees it) and
// turns it into a chord. Backspace clears the shortcut, Escape cancels, a
// character key needs Ctrl, Alt or Super (else a beep); named keys (F-keys,
// arrows, Home, End, Page Up/Down, forward delete) need none. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <QObject>

#include "Tarnwick/Core/Keys/KeyChord.h"

class QKeyEvent;

namespace tarnwick {

class ShortcutRecorder : public QObject {
    Q_OBJECT
public:
    // What a key press means to a recording.
    struct Clear {};
    struct Cancel {};
    struct Refuse {};
    struct Ignore {};  // a modifier alone: the recording goes on
    using Outcome = std::variant<KeyChord, Clear, Cancel, Refuse, Ignore>;
    static Outcome interpret(int qtKey, Qt::KeyboardModifiers modifiers);
    // The function-key code of forward delete.
    static constexpr char32_t forwardDelete = 0xF728;

    explicit ShortcutRecorder(QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    const std::optional<std::string>& recordingID() const { return recordingID_; }
    bool filterInstalled() const { return installed_; }
    // Begins recording for `id` (ending any other); `onDone` runs once when a
    // key press ends it.
    void start(const std::string& id, std::function<void()> onDone);
    void stop();

Q_SIGNALS:
    void recordingChanged();
    // A key was refused (the beep).
    void refused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const QKeyEvent& key);
    std::optional<std::string> recordingID_;
    std::function<void()> onDone_;
    bool installed_ = false;
};

}  // namespace tarnwick

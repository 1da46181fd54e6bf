#include "Tarnwick/UI/SuggestingTerminalView.h"

#include <termios.h>
#include <unistd.h>

#include <fstream>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include "Tarnwick/UI/MainMenu.h"

namespace tarnwick {

std::optional<std::string> processName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!in || !std::getline(in, name)) return std::nullopt;
    return name;
}

std::optional<std::string> processCwd(pid_t pid) {
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

void SuggestingTerminalView::send(ansiloom::view::TerminalView& source, std::span<const std::uint8_t> data) {
    if (keeperReplayActive_) return;
    LocalProcessTerminalView::send(source, data);
}

SuggestingTerminalView::SuggestingTerminalView(QWidget* parent) : LocalProcessTerminalView(parent) {
    notifyUpdateChanges = true;
    sampleTimer_.setSingleShot(true);
    sampleTimer_.setInterval(sampleIntervalMs);
    connect(&sampleTimer_, &QTimer::timeout, this, [this] { sampleProcessState(); });
}

void SuggestingTerminalView::rangeChanged(ansiloom::view::TerminalView&, int, int) {
    // The first output after a quiet spell arms one sample; output within the
    // half second joins it.
    if (!sampleTimer_.isActive()) sampleTimer_.start();
}

void SuggestingTerminalView::sampleProcessState() {
    const int fd = process().childfd();
    const pid_t shell = process().shellPid();
    if (fd < 0 || shell <= 0 || !process().running()) return;
    const pid_t group = ::tcgetpgrp(fd);
    std::optional<std::string> foreground;
    if (group > 0 && group != shell) foreground = processName(group);
    if (!sampledOnce_ || foreground != lastForeground_) {
        lastForeground_ = foreground;
        if (sampledOnce_ || foreground)
            if (onForegroundProcessChanged) onForegroundProcessChanged(foreground);
    }
    sampledOnce_ = true;
    if (auto cwd = processCwd(shell); cwd && *cwd != lastCwd_) {
        lastCwd_ = *cwd;
        if (onCwdChanged) onCwdChanged(*cwd);
    }
}

bool SuggestingTerminalView::event(QEvent* event) {
    // The view takes every chord for the program (it accepts the shortcut
    // override), so the window's own chords are run from here, on the key
    // press, and never reach the program.
    // A chord of the window's menu runs the menu's action on the key press
    // (the base view would take it for the program, and the keyboard may
    // report a shifted symbol in a form the shortcut map misses).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (const MainMenu* menu = MainMenu::of(window())) {
            if (QAction* action = menu->actionForKey(key->keyCombination())) {
                pendingMenuAction_ = action;
                pendingShortcut_ = nullptr;
                event->accept();
                return true;
            }
        }
        pendingMenuAction_ = nullptr;
    }
    if (event->type() == QEvent::KeyPress && pendingMenuAction_) {
        QPointer<QAction> action = pendingMenuAction_;
        pendingMenuAction_ = nullptr;
        if (action && action->isEnabled()) action->trigger();
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride && windowShortcut) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (auto action = windowShortcut(QKeySequence(key->keyCombination()))) {
            pendingShortcut_ = std::move(action);
            event->accept();
            return true;
        }
        pendingShortcut_ = nullptr;
    }
    if (event->type() == QEvent::KeyPress && pendingShortcut_) {
        auto action = std::move(pendingShortcut_);
        pendingShortcut_ = nullptr;
        // Queued: the action may close this view's pane.
        QMetaObject::invokeMethod(qApp, std::move(action),
                                  Qt::QueuedConnection);
        return true;
    }
    return LocalProcessTerminalView::event(event);
}

void SuggestingTerminalView::resizeEvent(QResizeEvent* event) {
    LocalProcessTerminalView::resizeEvent(event);
    if (onFirstLayoutInWindow && window() != this && window()->isVisible() && event->size().width() > 0) {
        auto run = std::move(onFirstLayoutInWindow);
        onFirstLayoutInWindow = nullptr;
        run();
    }
}

}  // namespace tarnwick

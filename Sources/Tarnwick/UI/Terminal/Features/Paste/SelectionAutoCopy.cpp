/*
 * Copies a settled selection to the clipboard by one of two ways. During a mouse gesture a change
 * is only noted and the release copies it; outside a gesture each change restarts a timer that
 * copies when it runs out. Both end in copySelectionIfChanged, which asks shouldWriteSelection and
 * remembers what it wrote.
 */
#include "Tarnwick/UI/Terminal/Features/Paste/SelectionAutoCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

SelectionAutoCopy::SelectionAutoCopy(Host host)
    : TerminalFeature(Hook::selectionChanged | Hook::mousePressed | Hook::mouseReleased), host_(std::move(host)) {
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(debounceMs);
    connect(debounce_, &QTimer::timeout, this, &SelectionAutoCopy::copySelectionIfChanged);
}

bool SelectionAutoCopy::shouldWriteSelection(const std::optional<std::string>& selection,
                                             const std::optional<std::string>& current,
                                             const std::optional<std::string>& lastAutoCopied) {
    if (!selection || selection->empty()) return false;
    // Text already copied is not written again, even if the clipboard has since been given
    // something else.
    if (lastAutoCopied && *lastAutoCopied == *selection) return false;
    if (!current) return true;
    return *selection != *current;
}

void SelectionAutoCopy::selectionChanged() {
    if (!host_.enabled()) return;
    if (!host_.selectionActive()) {
        // With the selection gone, selecting the same text again counts as new.
        lastAutoCopied_.reset();
        return;
    }
    if (gestureActive_) {
        pendingCopy_ = true;
        return;
    }
    // Restarted by every change: a selection still moving is copied once.
    debounce_->start();
}

void SelectionAutoCopy::gestureBegan() {
    gestureActive_ = true;
    lastAutoCopied_.reset();
    // A copy still waiting from an earlier selection must not fire in the middle of this gesture.
    debounce_->stop();
}

void SelectionAutoCopy::gestureEnded() {
    gestureActive_ = false;
    // A click that changed no selection copies nothing.
    if (!pendingCopy_) return;
    pendingCopy_ = false;
    copySelectionIfChanged();
}

bool SelectionAutoCopy::debouncePending() const { return debounce_->isActive(); }

void SelectionAutoCopy::copySelectionIfChanged() {
    // The setting is asked again, as it may have changed while the timer ran.
    if (!host_.enabled()) return;
    const std::optional<std::string> selection = host_.selection();
    QClipboard* clipboard = QApplication::clipboard();
    std::optional<std::string> current;
    if (const QMimeData* data = clipboard->mimeData(); data && data->hasText())
        current = clipboard->text().toStdString();
    if (!shouldWriteSelection(selection, current, lastAutoCopied_)) return;
    clipboard->setText(QString::fromStdString(*selection));
    lastAutoCopied_ = selection;
    TWDebugLog::log("autocopy: wrote " + std::to_string(selection->size()) + " bytes");
}

}  // namespace tarnwick

#pragma once
// Selected text lands on the clipboard by itself: at the end of a mouse
// gesture, or a quarter second after a selection made otherwise stops
// changing. Nothing is written for an empty selection, for the text copied
// last, or when the clipboard already holds it. A feature of the view, which
// tells it of the selection and the mouse. Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

class QTimer;

namespace tarnwick {

class SelectionAutoCopy : public QObject, public TerminalFeature {
    Q_OBJECT
public:
    static constexpr int debounceMs = 250;

    struct Host {
        std::function<bool()> enabled;  // the "autoCopy" setting
        std::function<bool()> selectionActive;
        std::function<std::optional<std::string>()> selection;
    };
    explicit SelectionAutoCopy(Host host);

    // Whether the selection goes to the clipboard, which holds `current`.
    static bool shouldWriteSelection(const std::optional<std::string>& selection,
                                     const std::optional<std::string>& current,
                                     const std::optional<std::string>& lastAutoCopied);

    void selectionChanged();
    // A mouse button went down in the view: the new gesture may copy the
    // same text again.
    void gestureBegan();
    void gestureEnded();
    void copySelectionIfChanged();

    void onSelectionChanged() override { selectionChanged(); }
    void onMousePressed() override { gestureBegan(); }
    void onMouseReleased() override { gestureEnded(); }

    bool gestureActive() const { return gestureActive_; }
    bool debouncePending() const;
    const std::optional<std::string>& lastAutoCopied() const { return lastAutoCopied_; }

private:
    Host host_;
    bool gestureActive_ = false;
    bool pendingCopy_ = false;
    std::optional<std::string> lastAutoCopied_;
    QTimer* debounce_ = nullptr;
};

}  // namespace tarnwick

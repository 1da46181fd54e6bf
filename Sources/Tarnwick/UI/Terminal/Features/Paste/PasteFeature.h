#pragma once
// The paste question before a text of several lines goes to the program,
// and local files dropped on the view typed as quoted paths. Main thread.

#include <string>

#include <QList>
#include <QUrl>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

class QWidget;

namespace tarnwick {

class TerminalFeatureHost;

class PasteFeature : public TerminalFeature {
public:
    explicit PasteFeature(TerminalFeatureHost& host);

    // Asks before a text of several lines is pasted; the text pasted is
    // this one, whatever the clipboard holds by then.
    void confirmMultilinePaste(const std::string& text);
    // A drop makes its window the active one, unless the window is the
    // companion's panel.
    static bool dropActivatesWindow(const QWidget* window);
    // Types dropped local files as quoted paths; false when nothing was typed.
    bool dropFiles(const QList<QUrl>& urls);
    // Local files only: anything else is not typed.
    static bool onlyLocalFiles(const QList<QUrl>& urls);

    // The key table's paste of several lines asks first.
    void onKeyRouted(const KeyDecision& decision) override;

private:
    TerminalFeatureHost& host_;
};

}  // namespace tarnwick

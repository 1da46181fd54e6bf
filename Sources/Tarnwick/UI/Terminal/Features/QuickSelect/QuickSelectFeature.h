#pragma once
// Quick select: labels the tokens on screen and copies (or, with Alt, types)
// the one whose label is typed. While it shows, it takes every key; output,
// a scroll, a resize or the focus leaving ends it. The rules are
// quickselect::findHits and typeLetter. Main thread.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <QPointer>

#include "Tarnwick/Core/QuickSelect/QuickSelectFinder.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

namespace tarnwick {

class QuickSelectOverlay;
class TerminalFeatureHost;

class QuickSelectFeature : public TerminalFeature {
public:
    explicit QuickSelectFeature(TerminalFeatureHost& host);

    bool active() const { return active_; }
    const std::vector<quickselect::Hit>& hits() const { return hits_; }
    // One {"label", "text"} object per hit.
    nlohmann::json hitsForTest() const;
    QuickSelectOverlay* overlay() const;
    // Beeps given (no token, no such label, composing).
    int beeps() const { return beeps_; }

    void toggle();
    void dismiss();

    bool onKeyBeforeRouting(QKeyEvent& event) override;
    void onOutput() override { dismiss(); }
    void onScroll() override { dismiss(); }
    void onFrameWillChange(QSize oldSize, QSize size) override {
        if (size != oldSize) dismiss();
    }
    void onFocus(bool in) override {
        if (!in) dismiss();
    }
    // The menu's Quick Select.
    bool onMenuAction(std::string_view selector, int tag) override;

private:
    void start();
    void refreshChips();
    void beep();

    TerminalFeatureHost& host_;
    bool active_ = false;
    std::vector<quickselect::Hit> hits_;
    std::string typed_;
    QPointer<QuickSelectOverlay> overlay_;
    int beeps_ = 0;
};

}  // namespace tarnwick

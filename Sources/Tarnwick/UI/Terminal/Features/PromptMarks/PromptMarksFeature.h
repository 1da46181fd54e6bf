#pragma once
// The shell's prompt marks with their failure bars and duration chips
// (PromptGutterController), and the fix offered after a failed command
// (FailureAdvice). Main thread.

#include <memory>

#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

namespace tarnwick {

class PromptGutterController;
class PromptMarks;
class TerminalFeatureHost;

class PromptMarksFeature : public TerminalFeature {
public:
    PromptMarksFeature(TerminalFeatureHost& host, FailureAdvice::Host adviceHost);
    ~PromptMarksFeature() override;

    // Where every new view's failure advice comes from (empty: the local
    // rules and the cloud client).
    static std::shared_ptr<FailureAdviceServices>& defaultAdviceServices();

    PromptGutterController& gutter() { return *gutter_; }
    FailureAdvice& advice() { return *advice_; }
    const PromptMarks& marks() const;
    void updateGutter();
    // The window's clear command emptied the buffer.
    void bufferCleared();

    // --- The view's events
    // The user changed the line: advice about the last command goes.
    bool onTyping(const QString&) override {
        advice_->withdraw();
        return false;
    }
    void onLineEdited() override { advice_->withdraw(); }
    void onSecretInputBegan() override { advice_->withdraw(); }
    void onOutputSettled() override;
    void onLaidOut() override { updateGutter(); }
    void onScrollSettled() override;

private:
    std::unique_ptr<PromptGutterController> gutter_;
    std::unique_ptr<FailureAdvice> advice_;
};

}  // namespace tarnwick

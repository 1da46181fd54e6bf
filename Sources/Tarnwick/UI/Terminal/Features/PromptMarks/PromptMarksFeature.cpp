/*
 * Passes the view's settled events to the gutter controller and the failure advice, both built
 * here and owned for the feature's life. Settled output goes to the advice first and may then
 * queue a gutter redraw, while a settled scroll redraws at once unless one is already queued.
 */
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"

#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterController.h"

namespace tarnwick {

// Handed out by reference: assigning to it affects features built later, while existing ones keep
// the services they started with.
std::shared_ptr<FailureAdviceServices>& PromptMarksFeature::defaultAdviceServices() {
    static std::shared_ptr<FailureAdviceServices> services;
    return services;
}

PromptMarksFeature::PromptMarksFeature(TerminalFeatureHost& host, FailureAdvice::Host adviceHost)
    : TerminalFeature(typing | lineEdited | secretInputBegan | outputSettled | laidOut | scrollSettled),
      gutter_(std::make_unique<PromptGutterController>(host)) {
    std::shared_ptr<FailureAdviceServices> services = defaultAdviceServices();
    if (!services) services = std::make_shared<LocalAndCloudAdviceServices>();
    advice_ = std::make_unique<FailureAdvice>(std::move(adviceHost), std::move(services));
}

// Defined here because the header only declares PromptGutterController, and unique_ptr needs the
// full type to delete it.
PromptMarksFeature::~PromptMarksFeature() = default;

const PromptMarks& PromptMarksFeature::marks() const { return gutter_->marks(); }

void PromptMarksFeature::updateGutter() { gutter_->updateGutter(); }

void PromptMarksFeature::bufferCleared() { gutter_->bufferCleared(); }

void PromptMarksFeature::onOutputSettled() {
    advice_->afterOutput();
    if (gutter_->showsAnything()) updateGutter();
}

void PromptMarksFeature::onScrollSettled() { gutter_->redrawUnlessQueued(); }

}  // namespace tarnwick

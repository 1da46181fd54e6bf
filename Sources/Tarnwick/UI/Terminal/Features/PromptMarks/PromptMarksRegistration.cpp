// The prompt gutter after the ghost, so the layers keep their stacking; it
// takes no keys. Its failure advice shows in the ghost.
#include <chrono>
#include <memory>

#include <QTimer>
#include <QWidget>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureRegistry.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"

namespace tarnwick {

namespace {

// Each callback asks the host or the settings when it is called, so the advice sees current values
// and not those from attach time. All but the settings ones hold the host by reference, so it must
// outlive the advice.
FailureAdvice::Host promptMarksAdviceHost(TerminalFeatureHost& host) {
    FailureAdvice::Host advice;
    advice.ghostEnabled = [] { return AppSettings::ghostEnabled(); };
    advice.failureSuggestEnabled = [] { return AppSettings::failureSuggestEnabled(); };
    advice.cloudSuggestEnabled = [] { return AppSettings::cloudSuggestEnabled(); };
    advice.ghostDisabledForSession = [&host] { return host.typedLineState().ghostDisabledForSession; };
    advice.secretTurn = [&host] { return host.typedLineState().secretTurn; };
    advice.mirror = [&host] { return host.typedLineState().mirror; };
    advice.shellForeground = [&host] { return host.shellForeground(); };
    advice.composing = [&host] { return host.composing(); };
    advice.secretInput = [&host] { return host.secretInput(); };
    advice.alternateScreen = [&host] {
        // Stays false if the grid read does not run the lambda.
        bool alternate = false;
        host.readGrid([&](ansiloom::Terminal& t) { alternate = t.isCurrentBufferAlternate(); });
        return alternate;
    };
    // Seconds with their fraction: a gap of 250 ms comes out as 0.25.
    advice.sinceLastChunk = [&host] { return std::chrono::duration<double>(host.now() - host.lastOutputAt()).count(); };
    advice.after = [&host](double seconds, std::function<void()> work) {
        // The surface is the timer's context object, so work still waiting when the surface is
        // destroyed is dropped and cannot reach a dead host. Delays are cut to whole milliseconds:
        // 0.25 s becomes 250.
        QTimer::singleShot(static_cast<int>(seconds * 1000), &host.surface(), std::move(work));
    };
    advice.showGhost = [&host](const std::string& text) {
        // The ghost is looked up on each call; when there is none, the text is dropped without a
        // word.
        if (GhostFeature* ghost = GhostFeature::of(host)) ghost->showText(text, GhostSource::failureRule);
    };
    advice.log = [&host](const std::string& line) { host.log(line); };
    return advice;
}

}  // namespace

extern "C" {
// C linkage keeps the symbol name plain even inside the namespace, so the name must be unique in
// the whole program. The attach function makes one feature per call, and gives the feature and its
// advice callbacks the same host.
TerminalFeatureFolder tarnwickTerminalFeaturesPromptMarks{
    {
        .name = "prompt marks",
        .keyOrder = 130,
        .attach =
            [](TerminalFeatures& features, TerminalFeatureHost& host) {
                features.attach(std::make_unique<PromptMarksFeature>(host, promptMarksAdviceHost(host)));
            },
    },
};
}

}  // namespace tarnwick

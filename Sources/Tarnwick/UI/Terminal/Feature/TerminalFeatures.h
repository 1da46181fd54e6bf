#pragma once
// The features attached to one terminal view, in key order (their folders'
// registrations give it, TerminalFeatureRegistry.h), and the view's events
// raised on them. Each event runs the features whose mask names it, in that
// order; the union of the masks is checked first, so an event no feature
// listens to is one test. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

namespace tarnwick {

class TerminalFeatures {
public:
    using Hook = TerminalFeature::Hook;

    // Attaches `feature` after those already attached; answers it. Each
    // type is attached once, so `find` names one feature.
    template <class Feature>
    Feature& attach(std::unique_ptr<Feature> feature) {
        Feature& attached = *feature;
        mask_ |= attached.hooks();
        features_.push_back(std::move(feature));
        byType_.push_back({&typeKey<Feature>, &attached});
        return attached;
    }

    // The attached feature of type `Feature`; null before it is attached.
    template <class Feature>
    Feature* find() const {
        for (const Typed& typed : byType_)
            if (typed.type == &typeKey<Feature>) return static_cast<Feature*>(typed.feature);
        return nullptr;
    }

    std::size_t size() const { return features_.size(); }
    bool listens(Hook hook) const { return mask_ & hook; }

    // --- Keys and clicks
    void windowKey(const QKeyEvent& event) { each(Hook::windowKey, &TerminalFeature::onWindowKey, event); }
    void windowClick(QObject* watched, QEvent* event) {
        each(Hook::windowClick, &TerminalFeature::onWindowClick, watched, event);
    }
    bool mouse(QMouseEvent& event) { return first(Hook::mouse, &TerminalFeature::onMouse, event); }
    bool keyBeforeRouting(QKeyEvent& event) {
        return first(Hook::keyBeforeRouting, &TerminalFeature::onKeyBeforeRouting, event);
    }
    bool keyAfterComposition(QKeyEvent& event) {
        return first(Hook::keyAfterComposition, &TerminalFeature::onKeyAfterComposition, event);
    }
    void keyContext(KeyContext& context) { each(Hook::keyContext, &TerminalFeature::onKeyContext, context); }
    void keyRouted(const KeyDecision& decision) { each(Hook::keyRouted, &TerminalFeature::onKeyRouted, decision); }
    bool pasteWithoutText() { return first(Hook::pasteWithoutText, &TerminalFeature::onPasteWithoutText); }
    bool keepsShortcut(const QKeyEvent& event) {
        return first(Hook::keepsShortcut, &TerminalFeature::onKeepsShortcut, event);
    }
    void cancelRequested() { each(Hook::cancelRequested, &TerminalFeature::onCancelRequested); }

    // --- The typed line
    bool typing(const QString& text) { return first(Hook::typing, &TerminalFeature::onTyping, text); }
    void textTyped() { each(Hook::textTyped, &TerminalFeature::onTextTyped); }
    void lineEdited() { each(Hook::lineEdited, &TerminalFeature::onLineEdited); }
    void lineChanged() { each(Hook::lineChanged, &TerminalFeature::onLineChanged); }
    void lineRecovered() { each(Hook::lineRecovered, &TerminalFeature::onLineRecovered); }
    void lineReset() { each(Hook::lineReset, &TerminalFeature::onLineReset); }
    void lineSubmitted(bool shellInFront, bool agentInFront) {
        each(Hook::lineSubmitted, &TerminalFeature::onLineSubmitted, shellInFront, agentInFront);
    }
    void secretInputBegan() { each(Hook::secretInputBegan, &TerminalFeature::onSecretInputBegan); }

    // --- Program output
    void outputArrived(std::span<const std::uint8_t> chunk) {
        each(Hook::outputArrived, &TerminalFeature::onOutputArrived, chunk);
    }
    void output() { each(Hook::output, &TerminalFeature::onOutput); }
    void outputSettled() { each(Hook::outputSettled, &TerminalFeature::onOutputSettled); }
    void agentProtocolEvent(const std::string& body) {
        each(Hook::agentProtocolEvent, &TerminalFeature::onAgentProtocolEvent, body);
    }
    void progressReported(const ansiloom::ProgressReport& report) {
        each(Hook::progressReported, &TerminalFeature::onProgressReported, report);
    }

    // --- Layout, focus, scrolling and selection
    void frameWillChange(QSize oldSize, QSize size) {
        each(Hook::frameWillChange, &TerminalFeature::onFrameWillChange, oldSize, size);
    }
    void laidOut() { each(Hook::laidOut, &TerminalFeature::onLaidOut); }
    void parentChanged() { each(Hook::parentChanged, &TerminalFeature::onParentChanged); }
    void focus(bool in) { each(Hook::focus, &TerminalFeature::onFocus, in); }
    void scroll() { each(Hook::scroll, &TerminalFeature::onScroll); }
    void terminalScrolled(bool back) { each(Hook::terminalScrolled, &TerminalFeature::onTerminalScrolled, back); }
    void scrollSettled() { each(Hook::scrollSettled, &TerminalFeature::onScrollSettled); }
    void rowsChanged() { each(Hook::rowsChanged, &TerminalFeature::onRowsChanged); }
    void selectionChanged() { each(Hook::selectionChanged, &TerminalFeature::onSelectionChanged); }
    void mousePressed() { each(Hook::mousePressed, &TerminalFeature::onMousePressed); }
    void mouseReleased() { each(Hook::mouseReleased, &TerminalFeature::onMouseReleased); }

    // --- Commands and questions
    bool quickLook(QPointF point) { return first(Hook::quickLook, &TerminalFeature::onQuickLook, point); }
    bool menuAction(std::string_view selector, int tag) {
        return first(Hook::menuAction, &TerminalFeature::onMenuAction, selector, tag);
    }
    // The first answer; none when no feature follows the agent.
    std::optional<AgentDecision> agentDecision();
    const AgentTurnState* agentTurn() const;

private:
    template <class... Params, class... Args>
    void each(Hook hook, void (TerminalFeature::*on)(Params...), Args&&... args) {
        if (!listens(hook)) return;
        for (const auto& feature : features_)
            if (feature->hooks() & hook) ((*feature).*on)(args...);
    }
    template <class... Params, class... Args>
    bool first(Hook hook, bool (TerminalFeature::*on)(Params...), Args&&... args) {
        if (!listens(hook)) return false;
        for (const auto& feature : features_)
            if ((feature->hooks() & hook) && ((*feature).*on)(args...)) return true;
        return false;
    }

    // One address per feature type: a lookup compares pointers, no RTTI.
    template <class Feature>
    static constexpr char typeKey = 0;
    struct Typed {
        const char* type;
        void* feature;  // the attached object as its own type
    };

    std::vector<std::unique_ptr<TerminalFeature>> features_;
    std::vector<Typed> byType_;
    std::uint64_t mask_ = 0;
};

}  // namespace tarnwick

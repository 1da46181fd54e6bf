#pragma once
// The features attached to one terminal view, in the order they get keys.
// Each hook runs the features whose mask names it; the union of the masks is
// checked first, so a hook no feature listens to is one test. Main thread.

#include <memory>
#include <vector>

#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

namespace tarnwick {

class TerminalFeatures {
public:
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

    bool listens(TerminalFeature::Hook hook) const { return mask_ & hook; }

    // True when a feature took the key; later ones do not see it.
    bool keyBeforeRouting(QKeyEvent& event) {
        return listens(TerminalFeature::keyBeforeRouting) && runKeyBeforeRouting(event);
    }
    void keyAfterRouting(const QKeyEvent& event, bool taken) {
        if (listens(TerminalFeature::keyAfterRouting)) runKeyAfterRouting(event, taken);
    }
    void output() {
        if (listens(TerminalFeature::output)) runOutput();
    }
    void scroll() {
        if (listens(TerminalFeature::scroll)) runScroll();
    }
    void paintOverlay(QPainter& painter) {
        if (listens(TerminalFeature::paintOverlay)) runPaintOverlay(painter);
    }
    bool mouse(QMouseEvent& event) { return listens(TerminalFeature::mouse) && runMouse(event); }
    void focus(bool in) {
        if (listens(TerminalFeature::focus)) runFocus(in);
    }
    void resize() {
        if (listens(TerminalFeature::resize)) runResize();
    }
    void laidOut() {
        if (listens(TerminalFeature::laidOut)) runLaidOut();
    }
    bool keyAfterComposition(QKeyEvent& event) {
        return listens(TerminalFeature::keyAfterComposition) && runKeyAfterComposition(event);
    }

private:
    bool runKeyBeforeRouting(QKeyEvent& event);
    void runKeyAfterRouting(const QKeyEvent& event, bool taken);
    void runOutput();
    void runScroll();
    void runPaintOverlay(QPainter& painter);
    bool runMouse(QMouseEvent& event);
    void runFocus(bool in);
    void runResize();
    void runLaidOut();
    bool runKeyAfterComposition(QKeyEvent& event);

    // One address per feature type: a lookup compares pointers, no RTTI.
    template <class Feature>
    static constexpr char typeKey = 0;
    struct Typed {
        const char* type;
        void* feature;  // the attached object as its own type
    };

    std::vector<std::unique_ptr<TerminalFeature>> features_;
    std::vector<Typed> byType_;
    unsigned mask_ = 0;
};

}  // namespace tarnwick

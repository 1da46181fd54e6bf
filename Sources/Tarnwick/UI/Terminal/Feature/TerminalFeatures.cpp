#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"

namespace tarnwick {

bool TerminalFeatures::runKeyBeforeRouting(QKeyEvent& event) {
    for (const auto& f : features_)
        if ((f->hooks() & TerminalFeature::keyBeforeRouting) && f->onKeyBeforeRouting(event)) return true;
    return false;
}

void TerminalFeatures::runKeyAfterRouting(const QKeyEvent& event, bool taken) {
    for (const auto& f : features_)
        if (f->hooks() & TerminalFeature::keyAfterRouting) f->onKeyAfterRouting(event, taken);
}

void TerminalFeatures::runOutput() {
    for (const auto& f : features_)
        if (f->hooks() & TerminalFeature::output) f->onOutput();
}

void TerminalFeatures::runScroll() {
    for (const auto& f : features_)
        if (f->hooks() & TerminalFeature::scroll) f->onScroll();
}

void TerminalFeatures::runPaintOverlay(QPainter& painter) {
    for (const auto& f : features_)
        if (f->hooks() & TerminalFeature::paintOverlay) f->onPaintOverlay(painter);
}

bool TerminalFeatures::runMouse(QMouseEvent& event) {
    for (const auto& f : features_)
        if ((f->hooks() & TerminalFeature::mouse) && f->onMouse(event)) return true;
    return false;
}

void TerminalFeatures::runFocus(bool in) {
    for (const auto& f : features_)
        if (f->hooks() & TerminalFeature::focus) f->onFocus(in);
}

void TerminalFeatures::runResize() {
    for (const auto& f : features_)
        if (f->hooks() & TerminalFeature::resize) f->onResize();
}

void TerminalFeatures::runLaidOut() {
    for (const auto& f : features_)
        if (f->hooks() & TerminalFeature::laidOut) f->onLaidOut();
}

bool TerminalFeatures::runKeyAfterComposition(QKeyEvent& event) {
    for (const auto& f : features_)
        if ((f->hooks() & TerminalFeature::keyAfterComposition) && f->onKeyAfterComposition(event)) return true;
    return false;
}

}  // namespace tarnwick

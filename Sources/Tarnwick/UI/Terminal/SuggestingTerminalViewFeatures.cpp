// The features attached to the view, and the view as their host: what a
// feature may ask of it (Feature/TerminalFeatureHost.h).
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectFeature.h"

namespace tarnwick {

class SuggestingTerminalView::FeatureHost final : public TerminalFeatureHost {
public:
    explicit FeatureHost(SuggestingTerminalView& view) : view_(view) {}

    QWidget& surface() override { return view_; }
    void showOverlay(QWidget& layer) override { view_.tarnwickOverlayLayers.emplace_back(&layer); }
    void readGrid(const std::function<void(ansiloom::Terminal&)>& read) override {
        view_.withTerminalState([&] { read(view_.getTerminal()); });
    }
    std::optional<QSizeF> cellSize() const override { return view_.cellDimension(); }
    bool composing() const override { return view_.hasMarkedText(); }
    bool secretInput() const override { return view_.isSecretInput(); }
    bool shellForeground() const override { return view_.isShellForeground(); }
    const std::optional<std::string>& typedLine() const override { return view_.mirror(); }
    void typeAsPaste(const std::string& text) override { view_.insertFromPalette(text); }
    void log(const std::string& message) override { view_.gdlog(message); }

private:
    SuggestingTerminalView& view_;
};

void SuggestingTerminalView::attachFeatures() {
    featureHost_ = {new FeatureHost(*this), [](FeatureHost* host) { delete host; }};
    // Attached in key order: an earlier feature sees a key first.
    quickSelect_ = &features_.attach(std::make_unique<QuickSelectFeature>(*featureHost_));
}

void SuggestingTerminalView::toggleQuickSelect() { quickSelect_->toggle(); }

}  // namespace tarnwick

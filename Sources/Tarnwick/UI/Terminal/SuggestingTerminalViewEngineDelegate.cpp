// What the engine's view tells the application's view, heard by an object
// of the view's own rather than the view itself: input that does not come
// from a key (pastes, the terminal's replies, routed keys) passes the view's
// input checks; a replay copies nothing to the clipboard; scrolls and
// changed rows reach the features.
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"

namespace tarnwick {

class SuggestingTerminalViewPrivate::EngineDelegate final : public ansiloom::view::ConnectedViewDelegate {
public:
    explicit EngineDelegate(SuggestingTerminalView& view) : ConnectedViewDelegate(view), view_(view) {}

    void send(ansiloom::view::TerminalView& source, std::span<const std::uint8_t> data) override {
        if (view_.d_->admitInput(data)) ConnectedViewDelegate::send(source, data);
    }
    void clipboardCopy(ansiloom::view::TerminalView& source, std::span<const std::uint8_t> content) override {
        if (view_.d_->keeperReplayActive) return;
        ConnectedViewDelegate::clipboardCopy(source, content);
    }
    void scrolled(ansiloom::view::TerminalView& source, double position) override {
        ConnectedViewDelegate::scrolled(source, position);
        view_.d_->scrollNoticed(source);
    }
    void rangeChanged(ansiloom::view::TerminalView& source, int startY, int endY) override {
        ConnectedViewDelegate::rangeChanged(source, startY, endY);
        view_.d_->features.rowsChanged();
    }

private:
    SuggestingTerminalView& view_;
};

void SuggestingTerminalViewPrivate::attachEngineDelegate() {
    engineDelegate = {new EngineDelegate(q), [](EngineDelegate* delegate) { delete delegate; }};
    q.setViewDelegate(engineDelegate.get());
}

void SuggestingTerminalView::sendInput(std::span<const std::uint8_t> data) { d_->engineDelegate->send(*this, data); }

}  // namespace tarnwick

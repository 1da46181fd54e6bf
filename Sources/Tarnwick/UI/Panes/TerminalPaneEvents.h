#pragma once
// What a terminal pane hears from its view's local process (size, title,
// reported folder, end of the process) and from its kept session's
// connection (the keeper's resizes, the replay's end, the end of the
// stream), handed on to the pane. Kept out of
// `Pane` so the pane's header needs no view. Main thread.

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/UI/Panes/KeptSessionConnection.h"

namespace tarnwick {

class Pane;

class TerminalPaneEvents final : public ansiloom::view::LocalProcessTerminalViewDelegate, public KeptSessionListener {
public:
    explicit TerminalPaneEvents(Pane& pane) : pane_(pane) {}

    void sizeChanged(ansiloom::view::LocalProcessTerminalView& source, int newCols, int newRows) override;
    void setTerminalTitle(ansiloom::view::LocalProcessTerminalView& source, const std::string& title) override;
    void hostCurrentDirectoryUpdate(ansiloom::view::LocalProcessTerminalView& source,
                                    const std::optional<std::string>& directory) override;
    void processTerminated(ansiloom::view::LocalProcessTerminalView& source,
                           std::optional<std::int32_t> exitCode) override;
    bool keptSessionExited(std::optional<std::int32_t> exitStatus) override;
    void keptSessionResized(const keeperproto::Size& size) override;
    void keptSessionReplayPassed(const std::shared_ptr<KeeperClient>& client) override;
    bool keptSessionHoldsGrid() const override;
    bool keptSessionGridRequested(std::uint64_t generation) override;

private:
    Pane& pane_;
};

}  // namespace tarnwick

#pragma once
// The state of a restored Codex repaint (PaneCodexRepaint.cpp): armed by
// adopt, pulsed once agent detection names the pane's agent Codex, finished
// when the keeper acknowledges the pulse's size. Main thread.

#include <cstdint>
#include <optional>

#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"

namespace tarnwick {

struct RestoredCodexRepaint {
    bool pending = false;
    // The pulse's resize is being sent: its generation becomes `ack`.
    bool issuing = false;
    std::optional<std::uint64_t> ack;
    std::optional<PaneCodexProbe::Found> process;
};

}  // namespace tarnwick

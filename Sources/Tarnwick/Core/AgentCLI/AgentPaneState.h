#pragma once
// The run an agent typed into its pane and how the last one ended: a plain
// value with one reducer. The pane's runtime turns prompt marks, timer
// expiries and pane events into Events on the main thread and answers the
// waiting clients from the returned completions.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TarnwickCLIProto/CLIErrorToken.h"

namespace tarnwick {

class AgentPaneState {
public:
    using Date = std::chrono::system_clock::time_point;

    struct ActiveRun {
        struct Injected {
            Date at;
            bool operator==(const Injected&) const = default;
        };
        struct Started {
            bool operator==(const Started&) const = default;
        };
        using Phase = std::variant<Injected, Started>;

        std::uint64_t id = 0;
        Phase phase;
        Date injectedAt;
        // The C mark's deadline passed while still injected; only then may
        // the foreground fallback end the run.
        bool awaitingFgFallback = false;
        bool operator==(const ActiveRun&) const = default;

        bool isInjected() const { return std::holds_alternative<Injected>(phase); }
    };

    struct LastRun {
        std::uint64_t id = 0;
        std::optional<std::int32_t> exit;  // none when the end was inferred
        std::string method;                // "marks" or "fg"
        Date at;
        bool operator==(const LastRun&) const = default;
    };

    struct Event {
        struct RunInjected {
            std::uint64_t id = 0;
            Date at;
            bool operator==(const RunInjected&) const = default;
        };
        struct OscC {
            Date at;
            bool operator==(const OscC&) const = default;
        };
        struct OscD {
            std::int32_t exit = 0;
            bool shellIsForeground = false;
            bool operator==(const OscD&) const = default;
        };
        struct CDeadlineExpired {
            std::uint64_t id = 0;
            bool operator==(const CDeadlineExpired&) const = default;
        };
        struct FgReturnedQuiet {
            std::uint64_t id = 0;
            bool operator==(const FgReturnedQuiet&) const = default;
        };
        struct UserInputRevoked {
            bool operator==(const UserInputRevoked&) const = default;
        };
        struct PaneClosed {
            bool operator==(const PaneClosed&) const = default;
        };
        struct ShellExited {
            bool operator==(const ShellExited&) const = default;
        };
        struct SecretRose {
            bool operator==(const SecretRose&) const = default;
        };
        struct SettingsOff {
            bool operator==(const SettingsOff&) const = default;
        };
    };
    using AnyEvent = std::variant<Event::RunInjected, Event::OscC, Event::OscD, Event::CDeadlineExpired,
                                  Event::FgReturnedQuiet, Event::UserInputRevoked, Event::PaneClosed,
                                  Event::ShellExited, Event::SecretRose, Event::SettingsOff>;

    struct Completion {
        struct Completed {
            std::uint64_t id = 0;
            std::optional<std::int32_t> exit;
            std::string method;
            bool operator==(const Completed&) const = default;
        };
        struct Invalidated {
            std::uint64_t id = 0;
            std::string reason;  // a command-line error token's wire form
            bool operator==(const Invalidated&) const = default;
        };
    };
    using AnyCompletion = std::variant<Completion::Completed, Completion::Invalidated>;

    // Applies one event; at most one completion comes back. `now` is only
    // the time of a new lastRun.
    std::vector<AnyCompletion> apply(const AnyEvent& event, Date now);

    std::optional<ActiveRun> activeRun;
    std::optional<LastRun> lastRun;  // replaced at every completion, never cleared

    bool operator==(const AgentPaneState&) const = default;

private:
    std::vector<AnyCompletion> complete(std::optional<std::int32_t> exit, const char* method, Date now);
    std::vector<AnyCompletion> invalidate(cliproto::CLIErrorToken reason);
};

}  // namespace tarnwick

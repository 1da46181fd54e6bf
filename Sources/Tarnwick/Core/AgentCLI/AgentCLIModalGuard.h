#pragma once
// Whether a close or save confirmation is on screen: agent commands that
// would open or close panes wait for the user's answer instead. Main thread.

namespace tarnwick {

class AgentCLIModalGuard {
public:
    static bool isPresenting() { return depth() > 0; }

    // Held while a confirmation dialog runs.
    class Presenting {
    public:
        Presenting() { ++depth(); }
        ~Presenting() { --depth(); }
        Presenting(const Presenting&) = delete;
        Presenting& operator=(const Presenting&) = delete;
    };

private:
    static int& depth() {
        static int value = 0;
        return value;
    }
};

}  // namespace tarnwick

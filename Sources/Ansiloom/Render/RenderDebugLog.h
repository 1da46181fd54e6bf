#pragma once
// Where render diagnostics go: lines beginning "render: ". Absent unless a
// developer installs a hook. Render threads read the hook while the main
// thread may replace it, so it is held in an atomic shared pointer: a reader
// keeps the closure it loaded alive for its call.

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace ansiloom::render {

struct RenderDebugLog {
    using Hook = std::function<void(std::string_view)>;

    static void setHook(Hook hook) {
        storage().store(hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr);
    }
    static std::shared_ptr<const Hook> hook() { return storage().load(); }
    // Writers test this before they build a line.
    static bool active() { return storage().load() != nullptr; }
    static void write(std::string_view line) {
        if (auto h = hook()) (*h)(line);
    }

private:
    static std::atomic<std::shared_ptr<const Hook>>& storage() {
        static std::atomic<std::shared_ptr<const Hook>> value;
        return value;
    }
};

}  // namespace ansiloom::render

#pragma once
// Where render diagnostics go: lines beginning "render: ". Absent unless a
// developer installs a hook; set it before frames are built.

#include <functional>
#include <string_view>

namespace ansiloom::render {

struct RenderDebugLog {
    static inline std::function<void(std::string_view)> hook;
};

}  // namespace ansiloom::render

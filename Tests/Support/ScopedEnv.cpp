#include "Support/ScopedEnv.h"

#include <stdlib.h>

namespace tarnwick::test {
namespace {

void setOrClear(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}  // namespace

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
    // Only the first change of a name records what to restore.
    if (!saved_.count(name)) {
        const char* old = ::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setOrClear(name, value);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) setOrClear(name, value);
}

}  // namespace tarnwick::test

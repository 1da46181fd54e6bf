#include "Ansiloom/PayloadStore.h"

#include <mutex>

namespace ansiloom {

namespace {
// The shared store may be reached from several threads; a terminal's own
// store never is.
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

std::optional<TinyAtom> PayloadStore::lookup(std::any value) {
    if (lastUsed >= maxCode) return std::nullopt;
    int code = lastUsed + 1;
    map[static_cast<std::uint16_t>(code)] = std::move(value);
    lastUsed = code;
    return TinyAtom{static_cast<std::uint16_t>(code)};
}

void PayloadStore::release(std::uint16_t code) { map.erase(code); }

std::optional<std::any> PayloadStore::target(TinyAtom atom) const {
    if (atom.code == 0) return std::nullopt;
    auto it = map.find(atom.code);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

PayloadStore& TinyAtom::shared() {
    // Intentionally never destroyed: cells may be released during exit.
    static auto* store = new PayloadStore();
    return *store;
}

std::optional<TinyAtom> TinyAtom::lookup(std::any value) {
    std::lock_guard lock(sharedMutex());
    return shared().lookup(std::move(value));
}

void TinyAtom::release(std::uint16_t code) {
    std::lock_guard lock(sharedMutex());
    shared().release(code);
}

std::optional<std::any> TinyAtom::target() const {
    std::lock_guard lock(sharedMutex());
    return shared().target(*this);
}

}  // namespace ansiloom

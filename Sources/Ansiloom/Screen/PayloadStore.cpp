/*
 * Hands out 16-bit codes for stored values, taking released codes before new ones. map goes from
 * code to value and stringCodes_ from string back to code, so lookup and release must change both
 * together. The TinyAtom functions do the same on one process-wide store, under a mutex.
 */
#include "Ansiloom/Screen/PayloadStore.h"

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
    const auto* text = std::any_cast<std::string>(&value);
    if (text) {
        if (auto it = stringCodes_.find(*text); it != stringCodes_.end()) return TinyAtom{it->second};
    }
    std::uint16_t code = 0;
    if (!freeCodes_.empty()) {
        code = freeCodes_.back();
        freeCodes_.pop_back();
    } else if (lastUsed < maxCode) {
        lastUsed += 1;
        code = static_cast<std::uint16_t>(lastUsed);
    } else {
        return std::nullopt;
    }
    // text points into value, so the string must be indexed before value is moved into the map.
    if (text) stringCodes_.emplace(*text, code);
    map[code] = std::move(value);
    return TinyAtom{code};
}

void PayloadStore::release(std::uint16_t code) {
    auto it = map.find(code);
    // An unknown code is ignored; a code released twice therefore enters freeCodes_ once and
    // cannot be given to two values.
    if (it == map.end()) return;
    if (const auto* text = std::any_cast<std::string>(&it->second)) {
        if (auto s = stringCodes_.find(*text); s != stringCodes_.end() && s->second == code) stringCodes_.erase(s);
    }
    map.erase(it);
    freeCodes_.push_back(code);
}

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

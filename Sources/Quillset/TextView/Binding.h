#pragma once
// A two-way value the host owns and the editor reads and writes: a getter, a
// setter, and a change notice for hosts that want to hear of writes.

#include <functional>
#include <memory>

namespace quillset {

template <typename T>
class Binding {
public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(const T&)> set) : get_(std::move(get)), set_(std::move(set)) {}

    // A binding that reads the value given and ignores writes.
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](const T&) {});
    }
    // A binding over a value shared by every copy of the binding.
    static Binding stored(T initial) {
        auto cell = std::make_shared<T>(std::move(initial));
        return Binding([cell] { return *cell; }, [cell](const T& v) { *cell = v; });
    }

    T get() const { return get_ ? get_() : T{}; }
    void set(const T& value) const {
        if (set_) set_(value);
        if (changed) changed(value);
    }
    explicit operator bool() const { return bool(get_); }

    std::function<void(const T&)> changed;

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

}  // namespace quillset

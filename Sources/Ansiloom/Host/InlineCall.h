#pragma once
// A call that keeps what it captured in place when it fits, move-only. Work
// handed to the window thread is built in one of these rather than in a
// std::function, which puts nearly every closure (anything holding a smart
// pointer) on the heap of the thread that made it, for the window thread to
// free: a free that takes that thread's heap arena lock, held for as long as
// a parser at the lowest priority is kept off a processor inside malloc.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace ansiloom {

class InlineCall {
public:
    // Room for a closure of a few smart pointers or a std::function.
    static constexpr std::size_t inlineSize = 64;

    InlineCall() = default;

    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, InlineCall> && std::is_invocable_v<std::decay_t<F>&>)
        InlineCall(F&& f) {  // NOLINT(google-explicit-constructor): built from lambdas where posted
        using Fn = std::decay_t<F>;
        if constexpr (fitsInline<Fn>()) {
            ::new (static_cast<void*>(storage_)) Fn(std::forward<F>(f));
            ops_ = &inlineOps<Fn>;
        } else {
            ::new (static_cast<void*>(storage_)) Fn*(new Fn(std::forward<F>(f)));
            ops_ = &heapOps<Fn>;
        }
    }

    InlineCall(InlineCall&& other) noexcept { takeFrom(other); }
    InlineCall& operator=(InlineCall&& other) noexcept {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    InlineCall(const InlineCall&) = delete;
    InlineCall& operator=(const InlineCall&) = delete;
    ~InlineCall() { reset(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()() { ops_->call(storage_); }
    // Destroys what the call captured, here and now.
    void reset() {
        if (ops_) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

    template <class Fn>
    static constexpr bool fitsInline() {
        return sizeof(Fn) <= inlineSize && alignof(Fn) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Fn>;
    }

private:
    struct Ops {
        void (*call)(void*);
        void (*move)(void* from, void* to);  // leaves `from` destroyed
        void (*destroy)(void*);
    };

    template <class Fn>
    static constexpr Ops inlineOps{
        [](void* s) { (*std::launder(static_cast<Fn*>(s)))(); },
        [](void* from, void* to) {
            Fn* f = std::launder(static_cast<Fn*>(from));
            ::new (to) Fn(std::move(*f));
            f->~Fn();
        },
        [](void* s) { std::launder(static_cast<Fn*>(s))->~Fn(); },
    };
    template <class Fn>
    static constexpr Ops heapOps{
        [](void* s) { (**static_cast<Fn**>(s))(); },
        [](void* from, void* to) { ::new (to) Fn*(*static_cast<Fn**>(from)); },
        [](void* s) { delete *static_cast<Fn**>(s); },
    };

    void takeFrom(InlineCall& other) {
        if (!other.ops_) return;
        other.ops_->move(other.storage_, storage_);
        ops_ = other.ops_;
        other.ops_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char storage_[inlineSize];
    const Ops* ops_ = nullptr;
};

}  // namespace ansiloom

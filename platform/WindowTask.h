// A piece of work queued for a message thread: a callable that runs on that thread and is moved
// from queue to queue, never copied. One as small as a sent message's request is kept inside the
// task, so that queuing it allocates nothing (a worker may send thousands of messages a second);
// a larger one is kept on the heap. Destroying a task destroys its callable, which is how a
// dropped request answers its sender.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

class WindowTask {
public:
    // The largest callable kept inside the task.
    static constexpr std::size_t kInsideSize = 48;

    WindowTask() = default;
    // Takes any callable with no arguments, as a std::function would.
    template <typename Callable,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, WindowTask>>>
    WindowTask(Callable&& callable) {  // NOLINT(google-explicit-constructor)
        using Stored = std::decay_t<Callable>;
        if constexpr (kKeptInside<Stored>) {
            ::new (static_cast<void*>(m_storage)) Stored(std::forward<Callable>(callable));
            m_kind = &kInside<Stored>;
        } else {
            ::new (static_cast<void*>(m_storage)) Stored*(new Stored(std::forward<Callable>(callable)));
            m_kind = &kOnHeap<Stored>;
        }
    }
    WindowTask(WindowTask&& other) noexcept { TakeFrom(other); }
    WindowTask& operator=(WindowTask&& other) noexcept {
        if (this != &other) {
            Reset();
            TakeFrom(other);
        }
        return *this;
    }
    WindowTask(const WindowTask&) = delete;
    WindowTask& operator=(const WindowTask&) = delete;
    ~WindowTask() { Reset(); }

    explicit operator bool() const { return m_kind != nullptr; }
    // Runs the callable; the task must hold one.
    void operator()() { m_kind->run(m_storage); }
    // Destroys the callable: the task is empty after.
    void Reset() {
        if (m_kind != nullptr) std::exchange(m_kind, nullptr)->destroy(m_storage);
    }

private:
    // What the task does with the callable it holds, one set of functions per callable type.
    struct Kind {
        void (*run)(void* storage);
        // Moves the callable from one storage into the other and destroys the moved-from one.
        void (*move)(void* from, void* to);
        void (*destroy)(void* storage);
    };

    template <typename Stored>
    static constexpr bool kKeptInside =
        sizeof(Stored) <= kInsideSize &&
        alignof(Stored) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<Stored>;

    template <typename Stored>
    static Stored& Inside(void* storage) {
        return *std::launder(static_cast<Stored*>(storage));
    }

    template <typename Stored>
    static constexpr Kind kInside = {
        [](void* storage) { Inside<Stored>(storage)(); },
        [](void* from, void* to) {
            ::new (to) Stored(std::move(Inside<Stored>(from)));
            Inside<Stored>(from).~Stored();
        },
        [](void* storage) { Inside<Stored>(storage).~Stored(); },
    };

    template <typename Stored>
    static constexpr Kind kOnHeap = {
        [](void* storage) { (*Inside<Stored*>(storage))(); },
        [](void* from, void* to) { ::new (to) Stored*(Inside<Stored*>(from)); },
        [](void* storage) { delete Inside<Stored*>(storage); },
    };

    void TakeFrom(WindowTask& other) {
        if (other.m_kind == nullptr) return;
        other.m_kind->move(other.m_storage, m_storage);
        m_kind = std::exchange(other.m_kind, nullptr);
    }

    alignas(std::max_align_t) unsigned char m_storage[kInsideSize];
    const Kind* m_kind = nullptr;
};

}  // namespace platform

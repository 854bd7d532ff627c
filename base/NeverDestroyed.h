#pragma once

#include <utility>

namespace base {

// An object made on first use and deliberately never destroyed. For process-wide state that
// other objects may still reach while the process exits: static destructors run in an order no
// one chose, and one that runs early would leave the others a dangling object.
//
//     static base::NeverDestroyed<Registry> registry;
//     registry->add(...);
template<typename T>
class NeverDestroyed {
public:
    template<typename... Arguments>
    explicit NeverDestroyed(Arguments&&... arguments)
        : m_value(std::forward<Arguments>(arguments)...) { }
    // Leaves the member of the union alone: that is the point.
    ~NeverDestroyed() { }

    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return m_value; }
    const T& get() const { return m_value; }
    T* operator->() { return &m_value; }
    const T* operator->() const { return &m_value; }
    T& operator*() { return m_value; }
    const T& operator*() const { return m_value; }

private:
    union {
        T m_value;
    };
};

} // namespace base

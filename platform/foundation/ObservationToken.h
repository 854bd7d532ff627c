/*
 * Holds a removal callback that runs at most once; moving a token hands the callback over and
 * leaves the source empty, so its destructor does nothing.
 */
#pragma once

#include <functional>
#include <utility>

namespace platform {

// Owns one registration (an observer, a binding, a notification handler). Destroying or
// resetting the token removes the registration.
class [[nodiscard]] ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> remove)
        : m_remove(std::move(remove)) { }
    ObservationToken(ObservationToken&& other) noexcept
        : m_remove(std::exchange(other.m_remove, nullptr)) { }
    ObservationToken& operator=(ObservationToken&& other) noexcept
    {
        if (this != &other) {
            // The registration held so far is removed before the new one is taken over.
            reset();
            m_remove = std::exchange(other.m_remove, nullptr);
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken() { reset(); }

    void reset()
    {
        // The member is emptied before the call, so a callback that resets this same token finds
        // nothing to run.
        if (auto remove = std::exchange(m_remove, nullptr))
            remove();
    }
    explicit operator bool() const { return static_cast<bool>(m_remove); }

private:
    std::function<void()> m_remove;
};

} // namespace platform

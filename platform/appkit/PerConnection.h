#pragma once

#include "platform/appkit/Connection.h"
#include "platform/foundation/RunLoop.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

// Holds the process-wide object of one kind that belongs to the shared connection: the
// application object, the shared workspace, the Touch Bar client. The object is made on first
// use and made afresh once the shared connection has been replaced, since a new connection is a
// new system and nothing of the old one may leak into it. The new object is in place before the
// old one goes, so whatever the old one's destruction reaches finds the new one.
template<typename T>
class PerConnection {
public:
    // The object for the current shared connection; `make` (returning std::unique_ptr<T>) runs
    // when there is none yet.
    template<typename Make>
    T& get(Make&& make)
    {
        auto generation = Connection::shared().generation();
        if (!m_object || m_generation != generation) {
            auto old = std::exchange(m_object, std::forward<Make>(make)());
            m_generation = generation;
        }
        return *m_object;
    }

    // The object made last, which may belong to a connection since replaced; never makes one,
    // and does not look at the connection (so it is safe while the process exits).
    T* existing() const { return m_object.get(); }

    // The object, when one exists and belongs to the current connection; never makes one.
    T* current() const
    {
        if (!m_object || m_generation != Connection::shared().generation())
            return nullptr;
        return m_object.get();
    }

    // Runs `work` on the current object on a later turn of the main run loop, once however
    // often it is asked before then; `scheduledOn` is the object's own note of the loop it is
    // posted on. The object is looked up again when the work runs: by then the connection (and
    // with it the object) may have been replaced, and what belonged to the old one is gone. The
    // holder must outlive the loop's work (the slots are never destroyed).
    void postOnce(T& object, RunLoop* T::*scheduledOn, void (T::*work)())
    {
        auto* loop = &RunLoop::main();
        if (object.*scheduledOn == loop)
            return;
        object.*scheduledOn = loop;
        loop->post([this, scheduledOn, work] {
            auto* live = current();
            if (!live)
                return;
            live->*scheduledOn = nullptr;
            (live->*work)();
        });
    }

private:
    std::unique_ptr<T> m_object;
    std::uint64_t m_generation { 0 };
};

} // namespace platform

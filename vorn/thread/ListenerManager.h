#pragma once

#include <exception>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/thread/SafeSet.h"
#include "vorn/thread/Synchronizer.h"

namespace vorn {

// The registry of the listeners of interface L. A class that sends events of L derives from it and
// notifies only through notifyListeners. Listeners are kept in the order of their object addresses;
// two pointers to one object are one listener, whatever holder they come from.
template <class L> class ListenerManager {
public:
    // A listener that is already registered stays once.
    void addListener(Pointer<L> listener) { listeners.insert(listener); }
    // A listener that is not registered is ignored.
    void removeListener(Pointer<L> listener) { listeners.erase(listener); }

protected:
    ListenerManager() {}
    ~ListenerManager() {}
    ListenerManager(const ListenerManager&) = delete;
    ListenerManager& operator=(const ListenerManager&) = delete;

    // Calls call(L&) for every listener, in ascending address order, holding the set's mutex for the
    // whole walk, so other threads' registrations wait and walks never overlap. A listener may add or
    // remove itself or another during the walk: the walk runs over a copy, skips a listener removed
    // before its turn and does not call one added during it. A listener that throws does not keep the
    // others from hearing the event; the first exception is rethrown once the walk is over and the
    // lock is released.
    template <class Call> void notifyListeners(Call call) {
        std::exception_ptr failure;
        {
            Synchronizer lock(listeners.getMutex());
            const typename SafeSet<Pointer<L>>::Set& current = listeners.getSet();
            std::vector<Pointer<L>> walk(current.begin(), current.end());
            for (const Pointer<L>& listener : walk) {
                if (current.count(listener) == 0) continue;
                try {
                    call(*listener);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    SafeSet<Pointer<L>> listeners;
};

} // namespace vorn

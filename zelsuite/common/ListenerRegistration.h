#pragma once

#include "vorn/Pointer.h"

// The registration of one listener with one notifying object of the client library: attach joins the
// object's listeners, leaving those of the object before; the end leaves them too. A leave waits for a
// listener call under way, so that none reaches the listener after it.
template <class Source, class Listener> class ListenerRegistration {
public:
    explicit ListenerRegistration(Listener* registered) : listener(registered) {}
    ~ListenerRegistration() { attach(vorn::Pointer<Source>()); }
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;

    // Null leaves without joining another.
    void attach(vorn::Pointer<Source> next) {
        if (!source.isNull()) {
            source->removeListener(vorn::StaticPointer<Listener>(listener));
        }
        source = next;
        if (!source.isNull()) {
            source->addListener(vorn::StaticPointer<Listener>(listener));
        }
    }

    vorn::Pointer<Source> getSource() const { return source; }

private:
    Listener* listener;
    vorn::Pointer<Source> source;
};

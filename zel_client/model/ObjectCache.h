#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"

namespace zel_client {

// The decoders or contacts a function group has handed out, by key, in key order (keys compare as
// text). Entries are never removed.
//
// A new object is made under the cache's lock, its first requests included: an event for it that
// arrives meanwhile waits in find until the object is cached, instead of being dropped while the
// object reads its state. Replies never need the event dispatcher, so the wait ends with the making.
template <class T> class ObjectCache {
public:
    // The cached object of the key; else the one make() returns, cached when make returns. What make
    // throws passes on, and nothing is cached.
    template <class Make> vorn::Pointer<T> obtain(const std::string& key, Make make) {
        std::lock_guard<std::mutex> guard(lock);
        auto found = objects.find(key);
        if (found != objects.end()) {
            return found->second;
        }
        vorn::Pointer<T> made = make();
        objects[key] = made;
        return made;
    }

    // The cached object of the key, null when there is none.
    vorn::Pointer<T> find(const std::string& key) {
        std::lock_guard<std::mutex> guard(lock);
        auto found = objects.find(key);
        return found == objects.end() ? vorn::Pointer<T>() : found->second;
    }

    // The cached objects in key order, for a walk that calls them without the lock.
    std::vector<vorn::Pointer<T>> all() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<vorn::Pointer<T>> copy;
        for (const auto& entry : objects) {
            copy.push_back(entry.second);
        }
        return copy;
    }

private:
    std::mutex lock;
    std::map<std::string, vorn::Pointer<T>> objects;
};

} // namespace zel_client

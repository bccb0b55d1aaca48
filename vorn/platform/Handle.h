#pragma once

namespace vorn {
namespace platform {

// Base of every object that a library handle (a void*) designates: wait objects and mutexes.
// Closing the handle deletes the object, so handles must be made with toHandle and read back with
// fromHandle; a handle of 0 designates nothing.
class HandleObject {
public:
    HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    virtual ~HandleObject();
};

inline void* toHandle(HandleObject* object) {
    return object;
}

template <class T> T* fromHandle(void* handle) {
    return static_cast<T*>(static_cast<HandleObject*>(handle));
}

// Releases the object behind the handle; 0 is ignored.
void closeHandle(void* handle);

} // namespace platform
} // namespace vorn

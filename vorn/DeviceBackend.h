#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vorn {

// What a device answers to one call.
struct DeviceResult {
    int32_t status = 0; // 0 or an errno value
    uint32_t count = 0; // write: the bytes taken
    std::string output; // read and I/O control: the bytes given back

    static DeviceResult failed(int32_t status);
    static DeviceResult taken(uint32_t count);
    static DeviceResult answer(std::string output);
};

// The cancellation of one call. A call that waits for its device does so through wait, which also
// ends when the client cancels the call; the call then answers DeviceResult::failed(ECANCELED).
class DeviceCancel {
public:
    DeviceCancel();
    DeviceCancel(const DeviceCancel&) = delete;
    DeviceCancel& operator=(const DeviceCancel&) = delete;

    bool isCancelled() const { return cancelled.load(); }

    // Waits on condition, with lock holding its mutex, until ready() or the call is cancelled;
    // returns ready(). The condition and its mutex must live as long as the backend (members of it):
    // a cancel from another thread may still reach them just after the wait has ended.
    template <class Ready>
    bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, Ready ready) {
        attach(lock.mutex(), &condition);
        while (!ready() && !isCancelled())
            condition.wait(lock);
        attach(nullptr, nullptr);
        return ready();
    }

    // Marks the call cancelled and wakes its wait (done by the session that runs the call).
    void cancel();

private:
    void attach(std::mutex* mutex, std::condition_variable* condition);

    std::atomic<bool> cancelled;
    std::mutex guard;
    std::mutex* waitMutex;
    std::condition_variable* waitCondition;
};

// A device as a driver would offer it: reads, writes and I/O control requests. One backend serves
// both forms, registered in process (DeviceRegistry) and behind a socket (DeviceServer). The device
// is open for one client at a time; each call of that client that may wait runs on a thread of its own
// and may block until the device has something, through DeviceCancel::wait.
class DeviceBackend {
public:
    DeviceBackend();
    DeviceBackend(const DeviceBackend&) = delete;
    DeviceBackend& operator=(const DeviceBackend&) = delete;
    virtual ~DeviceBackend();

    // A client has opened the device.
    virtual void open();
    // The client has closed it; none of its calls runs any more.
    virtual void close();

    virtual DeviceResult read(uint32_t outSize, DeviceCancel& cancel) = 0;
    virtual DeviceResult write(const std::string& data, DeviceCancel& cancel) = 0;
    virtual DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                                   DeviceCancel& cancel) = 0;
    // Whether a call (op a DeviceOp, code the control code) may wait for the device. One that never
    // does runs on the thread that takes the request, without a hand-over to a thread of its own;
    // every call may wait unless the backend says otherwise.
    virtual bool mayWait(uint8_t op, uint32_t code) const;

private:
    friend class DeviceSession;
    std::atomic<bool> claimed; // a client has the device open
};

} // namespace vorn

#pragma once

#include "simulators/velmora/DecoderModels.h"
#include "simulators/velmora/TrackLog.h"
#include "vorn/DeviceBackend.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

// The Velmora command station behind its USB driver, as one device: the driver's control codes, the
// station's requests and events, and a station that sends the bit streams it buffered at the time the
// track takes for them, asking for more with "#" events.
//
// The station buffers 4 streams. It sends, emptying the buffer, only while events are enabled and
// track power is on. While that holds and fewer than 4 streams are buffered, it raises "#<fill>" unless
// an earlier "#" is still owed: a "#n" is answered by 4 - n streams, or after answerTime. Switching
// power or events on clears what is owed, so power-on raises "#" at once. Streams beyond 4 are taken
// and counted as overflow, those beyond bufferLimit dropped as well. An empty buffer while the station
// sends counts once as an underrun, until a stream comes again.
//
// Timing: each stream takes its nominal time (sendTime) times the timing scale; scale 0 sends at once.
// In manual mode nothing happens by time: streams leave only through consume, and a "#" stays owed
// until it is answered.
//
// Events are queued only while events are enabled; disabling them drops what is queued. A bus event
// read waits for an event and returns whole events up to 64 bytes; a raw event is returned alone, as
// it was given. Read and write calls, unknown codes and malformed requests answer EINVAL.
class VelmoraStation : public vorn::DeviceBackend {
public:
    enum ControlCode : uint32_t {
        VERSION_CODE = 0x222004,
        REQUEST_CODE = 0x222008,
        BUS_EVENT_CODE = 0x22200C,
        DEBUG_EVENT_CODE = 0x222010,
        FIRMWARE_CODE = 0x22201C,
        SERIAL_CODE = 0x222024
    };

    static const std::string standardVersion;
    static constexpr size_t versionLimit = 64;
    static constexpr size_t readLimit = 64;
    static constexpr size_t bufferSlots = 4;
    static constexpr size_t bufferLimit = 16;
    static const std::chrono::milliseconds answerTime;

    struct Stats {
        uint64_t streams = 0;   // stream requests received
        uint64_t sent = 0;      // streams that left the buffer for the track
        uint64_t overflows = 0; // streams received with the buffer full
        uint64_t dropped = 0;   // of those, the streams not kept
        uint64_t underruns = 0;
        uint32_t buffered = 0;
        uint32_t waiting = 0; // event and debug reads waiting for the station
        bool power = false;
        bool events = false;
        bool manual = false;
    };

    VelmoraStation();
    ~VelmoraStation() override;

    // Events end with the client's handle.
    void close() override;
    vorn::DeviceResult read(uint32_t outSize, vorn::DeviceCancel& cancel) override;
    vorn::DeviceResult write(const std::string& data, vorn::DeviceCancel& cancel) override;
    vorn::DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                                 vorn::DeviceCancel& cancel) override;
    // Only the event and debug reads wait; a request or a query is answered at once.
    bool mayWait(uint8_t op, uint32_t code) const override;

    // The injected events return false, queueing nothing, while events are disabled.
    bool setShortCircuit(bool on);
    bool raiseError(uint8_t code);
    bool raiseBufferEmpty(uint8_t count);
    // Given to one bus event read as they are; no bytes make a read that returns nothing.
    bool injectRawEvent(const std::string& bytes);
    void injectDebug(const std::string& bytes);

    // The three bytes of the firmware state; byte 2 from 1 to 127 is the emergency firmware.
    void setFirmwareState(uint8_t b0, uint8_t b1, uint8_t b2);
    void setSerial(uint8_t b0, uint8_t b1, uint8_t b2);
    // False for more than versionLimit characters.
    bool setVersion(const std::string& text);
    // The next call of the code, or the one waiting now, fails with the errno value.
    void failNext(uint32_t code, int32_t error);
    // The next request reports count bytes taken.
    void shortSendNext(uint32_t count);
    // False for a negative scale.
    bool setTimingScale(double scale);
    void setManual(bool manual);
    // Lets count streams go to the track; false in auto mode.
    bool consume(uint32_t count);

    Stats getStats();
    TrackLog& getLog() { return log; }
    // The decoders on the track: they hear each stream as it leaves the buffer for the track.
    DecoderModels& getModels() { return models; }

    // Waits until ready() holds, looking again after every change of the station; false when the
    // time ran out first. ready runs without the station's lock.
    bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    // A stream's time on the track at timing scale 1.
    static std::chrono::microseconds sendTime(const TrackStream& stream);

private:
    typedef std::chrono::steady_clock Clock;

    struct QueuedEvent {
        std::string bytes;
        bool raw;
    };

    vorn::DeviceResult request(const std::string& input);
    vorn::DeviceResult refuse(const std::string& why, const std::string& input);
    vorn::DeviceResult readEvents(uint32_t outSize, vorn::DeviceCancel& cancel);
    vorn::DeviceResult readDebug(uint32_t outSize, vorn::DeviceCancel& cancel);
    // Waits, counted as waiting, until ready() holds or a failure is armed for code; 0, or the armed
    // errno value, or ECANCELED when the call was cancelled.
    int32_t await(std::unique_lock<std::mutex>& lock, vorn::DeviceCancel& cancel, uint32_t code,
                  std::condition_variable& condition, const std::function<bool()>& ready);
    // Takes the failure armed for code; 0 when none is.
    int32_t takeFailure(uint32_t code);
    // The rest run with the lock held.
    void receive(const TrackStream& stream);
    void setPower(bool on);
    void setEvents(bool on);
    bool queueEvent(const std::string& kind, const std::string& bytes, bool raw);
    void raiseIfDue();
    bool isSending() const { return power && events; }
    void sendFront();
    void starve();
    void changed();
    // The pacer looks at the station again: something it waits for may have changed.
    void wakePacer();
    void pace();

    std::mutex mutex;
    // Each waits for what its waiters need, so that a stream request wakes nobody who does not care:
    // observers (waitUntil) for every change, the event reads, the debug reads, the pacer.
    std::condition_variable change;
    std::condition_variable eventsChange;
    std::condition_variable debugChange;
    std::condition_variable paceChange;
    uint64_t changes;
    TrackLog log;
    DecoderModels models;

    std::string version;
    std::array<uint8_t, 3> firmware;
    std::array<uint8_t, 3> serial;
    std::map<uint32_t, int32_t> failures;
    bool shortSendArmed;
    uint32_t shortSendCount;

    bool power;
    bool events;
    bool manual;
    double timingScale;
    std::deque<QueuedEvent> eventQueue;
    std::string debugBytes;
    std::deque<TrackStream> buffer;
    bool owed;
    uint32_t owedStreams;
    Clock::time_point owedSince;
    bool sending; // the front stream is on its way
    Clock::time_point sendEnd;
    bool starved;
    Stats stats;

    bool stopping;
    std::thread pacer;
};

} // namespace velmora

/*
 * Implements the simulated station as one device backend guarded by a single mutex. Driver calls
 * arrive through ioControl: queries and requests are answered at once under the lock, while event
 * and debug reads wait on their own condition variables. A pacer thread, started in the
 * constructor and joined in the destructor, hands buffered streams to the decoder models when
 * their track time has passed, and lets an unanswered "#" lapse after answerTime. Console hooks
 * change the same state under the lock, and each change bumps a counter that waitUntil watches.
 */
#include "simulators/velmora/VelmoraStation.h"

#include "simulators/velmora/DccDecoder.h"
#include "simulators/velmora/MfxDecoder.h"
#include "simulators/velmora/MotorolaDecoder.h"
#include "vorn/DeviceProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace velmora {

namespace {

// Values of the command byte, the second byte of a request; request refuses any other.
enum Command : uint8_t { POWER_COMMAND = 2, STREAM_COMMAND = 3, EVENTS_COMMAND = 4 };

// Bit of TrackStream::flags that sendTime reads for the shorter gap of both Motorola formats.
const uint8_t SHORT_GAP_FLAG = 0x40;

// Two uppercase hex digits for refusal texts, e.g. 12 gives "0C"; four chars hold both digits and
// the terminating zero.
std::string byteText(uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

} // namespace

const std::string VelmoraStation::standardVersion = "VELMORA-SIM 1.00";
const std::chrono::milliseconds VelmoraStation::answerTime(100);

// The pacer is started last, in the body, because pace reads the members under the lock from its
// first pass.
VelmoraStation::VelmoraStation()
    : changes(0), version(standardVersion), firmware{0, 0, 0}, serial{1, 2, 3}, shortSendArmed(false),
      shortSendCount(0), power(false), events(false), manual(false), timingScale(1.0), owed(false),
      owedStreams(0), sending(false), starved(false), stopping(false) {
    addMotorolaDecoder(log);
    log.setDecoder(DCC, describeDcc);
    log.setDecoder(MFX, describeMfx);
    pacer = std::thread(&VelmoraStation::pace, this);
}

// stopping is set under the lock because pace checks it only while holding the lock; the join
// comes before the members it uses are destroyed.
VelmoraStation::~VelmoraStation() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        wakePacer();
    }
    pacer.join();
}

// Examples: a Motorola loco word takes 18 * 208 + 1500 = 5244 microseconds, or 4494 with
// SHORT_GAP_FLAG; DCC adds 116 per 1 bit and 200 per 0 bit, so 10 ones and 2 zeros take 1560; 40
// MFX bits take 4500. Any other format takes no time.
std::chrono::microseconds VelmoraStation::sendTime(const TrackStream& stream) {
    const bool shortGap = (stream.flags & SHORT_GAP_FLAG) != 0;
    switch (stream.getFormat()) {
    case MOTOROLA_LOCO_WORD:
        return std::chrono::microseconds(18 * 208 + (shortGap ? 750 : 1500));
    case MOTOROLA_WORD:
        return std::chrono::microseconds(18 * 104 + (shortGap ? 500 : 1000));
    case DCC: {
        int64_t time = 0;
        for (uint32_t i = 0; i < stream.bitCount; ++i)
            time += stream.bit(i) ? 116 : 200;
        return std::chrono::microseconds(time);
    }
    case MFX:
        return std::chrono::microseconds(100 * int64_t(stream.bitCount) + 500);
    default:
        return std::chrono::microseconds(0);
    }
}

void VelmoraStation::close() {
    // The driver delivers events to an open handle only; nobody would read them now.
    std::lock_guard<std::mutex> lock(mutex);
    setEvents(false);
    changed();
}

vorn::DeviceResult VelmoraStation::read(uint32_t, vorn::DeviceCancel&) {
    return vorn::DeviceResult::failed(EINVAL);
}

vorn::DeviceResult VelmoraStation::write(const std::string&, vorn::DeviceCancel&) {
    return vorn::DeviceResult::failed(EINVAL);
}

bool VelmoraStation::mayWait(uint8_t op, uint32_t code) const {
    return op == vorn::deviceControl && (code == BUS_EVENT_CODE || code == DEBUG_EVENT_CODE);
}

vorn::DeviceResult VelmoraStation::ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                                             vorn::DeviceCancel& cancel) {
    // The event and debug reads take the lock themselves and wait on it, so they are dispatched
    // before the lock_guard below.
    if (code == BUS_EVENT_CODE) return readEvents(outSize, cancel);
    if (code == DEBUG_EVENT_CODE) return readDebug(outSize, cancel);
    std::lock_guard<std::mutex> lock(mutex);
    // An armed failure is taken before the code is looked at, so it also hits codes that would be
    // answered EINVAL anyway.
    if (int32_t error = takeFailure(code)) return vorn::DeviceResult::failed(error);
    switch (code) {
    // The standard "VELMORA-SIM 1.00" has 16 characters and goes out as 17 bytes; a version of
    // exactly versionLimit characters is the one case sent without the zero.
    case VERSION_CODE:
        // The driver's buffer is 64 bytes: a text that fills it goes without its terminating zero.
        return vorn::DeviceResult::answer(version.size() < versionLimit ? version + '\0' : version);
    case REQUEST_CODE:
        return request(input);
    case FIRMWARE_CODE:
        return vorn::DeviceResult::answer(std::string(firmware.begin(), firmware.end()));
    case SERIAL_CODE:
        return vorn::DeviceResult::answer(std::string(serial.begin(), serial.end()));
    default:
        return vorn::DeviceResult::failed(EINVAL);
    }
}

// Armed failures are one-shot: erasing the entry lets the following call of the code go through
// again.
int32_t VelmoraStation::takeFailure(uint32_t code) {
    auto armed = failures.find(code);
    if (armed == failures.end()) return 0;
    int32_t error = armed->second;
    failures.erase(armed);
    changed();
    return error;
}

vorn::DeviceResult VelmoraStation::refuse(const std::string& why, const std::string& input) {
    log.protocolError(why, input);
    changed();
    return vorn::DeviceResult::failed(EINVAL);
}

// A request is length, command, payload, with length counting every byte including itself; as
// length is one byte, input above 255 bytes never matches it.
vorn::DeviceResult VelmoraStation::request(const std::string& input) {
    if (input.size() < 2) return refuse("short request", input);
    const uint8_t length = static_cast<uint8_t>(input[0]);
    const uint8_t command = static_cast<uint8_t>(input[1]);
    if (length != input.size()) {
        return refuse("length " + std::to_string(length) + " of " + std::to_string(input.size()) + " bytes",
                      input);
    }
    switch (command) {
    case POWER_COMMAND:
    case EVENTS_COMMAND: {
        if (length != 4)
            return refuse("length " + std::to_string(length) + " for command " + byteText(command), input);
        // The value is little-endian over bytes 2 and 3: input 04 02 01 00 turns power on, while
        // bytes 00 01 give 256 and are refused.
        const uint32_t value = static_cast<uint8_t>(input[2]) | static_cast<uint8_t>(input[3]) << 8;
        if (value > 1)
            return refuse("value " + std::to_string(value) + " for command " + byteText(command), input);
        const bool on = value == 1;
        if (command == POWER_COMMAND) {
            log.request(on ? "power on" : "power off", input);
            setPower(on);
        } else {
            log.request(on ? "events on" : "events off", input);
            setEvents(on);
        }
        break;
    }
    case STREAM_COMMAND:
        if (length != 2 + TrackStream::size) {
            return refuse("length " + std::to_string(length) + " for command " + byteText(command), input);
        }
        log.stream(input);
        receive(TrackStream::fromBytes(input.substr(2)));
        break;
    default:
        return refuse("command " + byteText(command), input);
    }
    // Only accepted requests get here, so a refused one leaves an armed short send for the next
    // request.
    changed();
    // The driver reports what it took by giving that many bytes back.
    std::string taken = input;
    if (shortSendArmed) {
        // resize cuts to count bytes or pads with zeros past the input; count 2 on a 4-byte power
        // request reports just the header taken.
        taken.resize(shortSendCount, '\0');
        shortSendArmed = false;
    }
    return vorn::DeviceResult::answer(taken);
}

int32_t VelmoraStation::await(std::unique_lock<std::mutex>& lock, vorn::DeviceCancel& cancel, uint32_t code,
                              std::condition_variable& condition, const std::function<bool()>& ready) {
    // The waiting count shows in getStats, and changed() lets waitUntil see a read block and
    // unblock.
    ++stats.waiting;
    changed();
    // The armed failure is part of the predicate so that failNext wakes a waiting read; when both
    // hold, takeFailure below makes the error win.
    const bool done = cancel.wait(lock, condition, [&] { return failures.count(code) != 0 || ready(); });
    --stats.waiting;
    changed();
    if (!done) return ECANCELED;
    return takeFailure(code);
}

vorn::DeviceResult VelmoraStation::readEvents(uint32_t outSize, vorn::DeviceCancel& cancel) {
    // outSize 10 allows 10 bytes, outSize 200 only readLimit, 64.
    const size_t limit = std::min<size_t>(readLimit, outSize);
    std::unique_lock<std::mutex> lock(mutex);
    if (int32_t error =
            await(lock, cancel, BUS_EVENT_CODE, eventsChange, [this] { return !eventQueue.empty(); })) {
        return vorn::DeviceResult::failed(error);
    }
    // A raw event goes out alone; too large for the buffer, it fails with EINVAL and stays at the
    // front for the next read.
    if (eventQueue.front().raw) {
        if (eventQueue.front().bytes.size() > limit) return vorn::DeviceResult::failed(EINVAL);
        std::string bytes = eventQueue.front().bytes;
        eventQueue.pop_front();
        return vorn::DeviceResult::answer(bytes);
    }
    std::string bytes;
    // Non-raw events are joined while they fit and up to the next raw one: with limit 5 and three
    // 2-byte "#" events queued, two go out and one stays.
    while (!eventQueue.empty() && !eventQueue.front().raw &&
           bytes.size() + eventQueue.front().bytes.size() <= limit) {
        bytes += eventQueue.front().bytes;
        eventQueue.pop_front();
    }
    // Events are never split; a buffer too small for the next one gets nothing.
    if (bytes.empty()) return vorn::DeviceResult::failed(EINVAL);
    return vorn::DeviceResult::answer(bytes);
}

vorn::DeviceResult VelmoraStation::readDebug(uint32_t outSize, vorn::DeviceCancel& cancel) {
    const size_t limit = std::min<size_t>(readLimit, outSize);
    // Zero bytes can carry nothing, so such a read fails before it waits.
    if (limit == 0) return vorn::DeviceResult::failed(EINVAL);
    std::unique_lock<std::mutex> lock(mutex);
    if (int32_t error =
            await(lock, cancel, DEBUG_EVENT_CODE, debugChange, [this] { return !debugBytes.empty(); })) {
        return vorn::DeviceResult::failed(error);
    }
    // The rest stays queued: 100 debug bytes read with outSize 200 give 64 and leave 36.
    std::string bytes = debugBytes.substr(0, limit);
    debugBytes.erase(0, bytes.size());
    return vorn::DeviceResult::answer(bytes);
}

void VelmoraStation::receive(const TrackStream& stream) {
    ++stats.streams;
    // A stream ends the current underrun, so the next empty buffer counts a new one.
    starved = false;
    // Each stream pays toward the owed "#": after "#1" the third stream clears it, and raiseIfDue
    // may ask again.
    if (owed && --owedStreams == 0) owed = false;
    // With 4 buffered a fifth stream counts as overflow but is kept; with 16 buffered the next
    // counts as overflow and is dropped.
    if (buffer.size() >= bufferSlots) ++stats.overflows;
    if (buffer.size() >= bufferLimit) {
        ++stats.dropped;
    } else {
        buffer.push_back(stream);
    }
    raiseIfDue();
    // While a stream is on its way the pacer takes the next one when that is sent anyway.
    if (!sending) wakePacer();
}

void VelmoraStation::setPower(bool on) {
    // An unchanged setting returns early, so repeating power on keeps what is owed.
    if (on == power) return;
    power = on;
    // Clearing owed lets raiseIfDue ask at once; clearing sending makes the pacer time the front
    // stream afresh.
    owed = false;
    sending = false;
    raiseIfDue();
    wakePacer();
}

void VelmoraStation::setEvents(bool on) {
    if (on == events) return;
    events = on;
    owed = false;
    sending = false;
    // Only disabling clears the queue; while disabled nothing can be queued, so enabling starts
    // empty.
    if (!on) eventQueue.clear();
    raiseIfDue();
    wakePacer();
}

bool VelmoraStation::queueEvent(const std::string& kind, const std::string& bytes, bool raw) {
    // While disabled the event is neither logged nor queued, and the caller gets false.
    if (!events) return false;
    log.event(kind, bytes);
    eventQueue.push_back(QueuedEvent{bytes, raw});
    eventsChange.notify_all();
    changed();
    return true;
}

void VelmoraStation::raiseIfDue() {
    // Example: power and events on, 1 stream buffered, nothing owed: it queues bytes '#' and 1 and
    // owes 3 streams from now.
    if (!isSending() || buffer.size() >= bufferSlots || owed) return;
    const uint8_t fill = static_cast<uint8_t>(buffer.size());
    owed = true;
    owedStreams = static_cast<uint32_t>(bufferSlots - fill);
    owedSince = Clock::now();
    queueEvent("#" + std::to_string(fill), std::string{'#', static_cast<char>(fill)}, false);
}

void VelmoraStation::sendFront() {
    // The models hear the stream before it leaves the buffer; clearing sending makes the pacer
    // time the new front.
    models.deliver(buffer.front());
    buffer.pop_front();
    ++stats.sent;
    sending = false;
    if (buffer.empty()) starve();
    raiseIfDue();
    changed();
}

void VelmoraStation::starve() {
    // Counted once per dry spell; receive clears starved when a stream comes.
    if (starved) return;
    starved = true;
    ++stats.underruns;
    changed();
}

void VelmoraStation::changed() {
    // The counter lets waitUntil notice a change that came while it ran ready() without the lock.
    ++changes;
    change.notify_all();
}

void VelmoraStation::wakePacer() {
    paceChange.notify_all();
}

// Holds the lock except while waiting; each pass finds the earliest due time and sleeps until then
// or until wakePacer.
void VelmoraStation::pace() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = Clock::time_point::max();
        if (!manual) {
            // An owed "#" unanswered for answerTime lapses; raiseIfDue asks again if the buffer is
            // still short, and the pass restarts with a fresh now.
            if (owed && now - owedSince >= answerTime) {
                owed = false;
                raiseIfDue();
                changed();
                continue;
            }
            if (owed) wake = owedSince + answerTime;
            if (isSending()) {
                // Calling starve on each pass counts only once until a stream arrives.
                if (buffer.empty()) {
                    starve();
                } else if (!sending) {
                    sending = true;
                    // The end time is fixed when the front starts: 40 MFX bits at scale 2 end 9 ms
                    // later; at scale 0 the stream ends now and leaves in the same pass.
                    sendEnd = now + std::chrono::duration_cast<Clock::duration>(sendTime(buffer.front()) *
                                                                                timingScale);
                }
                if (sending) {
                    if (now >= sendEnd) {
                        sendFront();
                        continue;
                    }
                    wake = std::min(wake, sendEnd);
                }
            }
        }
        // In manual mode, or with nothing timed, the pacer sleeps until woken; receive wakes it
        // only when no stream is on its way.
        if (wake == Clock::time_point::max()) {
            paceChange.wait(lock);
        } else {
            paceChange.wait_until(lock, wake);
        }
    }
}

bool VelmoraStation::setShortCircuit(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    return on ? queueEvent("!", "!", false) : queueEvent("\"", "\"", false);
}

bool VelmoraStation::raiseError(uint8_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    // The code rides as the second byte: code 5 gives bytes '$' and 5.
    return queueEvent("$" + std::to_string(code), std::string{'$', static_cast<char>(code)}, false);
}

bool VelmoraStation::raiseBufferEmpty(uint8_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    // This injected "#" only queues the event; owed and owedStreams stay as they were.
    return queueEvent("#" + std::to_string(count), std::string{'#', static_cast<char>(count)}, false);
}

bool VelmoraStation::injectRawEvent(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    return queueEvent("raw", bytes, true);
}

void VelmoraStation::injectDebug(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // Debug bytes are kept even while events are disabled.
    debugBytes += bytes;
    debugChange.notify_all();
    changed();
}

void VelmoraStation::setFirmwareState(uint8_t b0, uint8_t b1, uint8_t b2) {
    std::lock_guard<std::mutex> lock(mutex);
    firmware = {b0, b1, b2};
}

void VelmoraStation::setSerial(uint8_t b0, uint8_t b1, uint8_t b2) {
    std::lock_guard<std::mutex> lock(mutex);
    serial = {b0, b1, b2};
}

bool VelmoraStation::setVersion(const std::string& text) {
    // Exactly versionLimit characters is accepted and then sent without a terminating zero.
    if (text.size() > versionLimit) return false;
    std::lock_guard<std::mutex> lock(mutex);
    version = text;
    return true;
}

void VelmoraStation::failNext(uint32_t code, int32_t error) {
    std::lock_guard<std::mutex> lock(mutex);
    // A second call for the same code replaces the armed error.
    failures[code] = error;
    // A read waiting now fails with it.
    eventsChange.notify_all();
    debugChange.notify_all();
    changed();
}

void VelmoraStation::shortSendNext(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    shortSendArmed = true;
    shortSendCount = count;
}

bool VelmoraStation::setTimingScale(double scale) {
    // NaN fails the comparison and is refused, as is infinity; zero is allowed and sends at once.
    if (!(scale >= 0) || std::isinf(scale)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    timingScale = scale;
    // The front stream is retimed with the new scale.
    sending = false;
    wakePacer();
    changed();
    return true;
}

void VelmoraStation::setManual(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    manual = on;
    // Dropping sending restarts the front stream's timing when auto mode resumes.
    sending = false;
    // Time starts afresh for what is owed when the station runs by itself again.
    owedSince = Clock::now();
    wakePacer();
    changed();
}

bool VelmoraStation::consume(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    // In manual mode the answer is true even when fewer than count streams leave.
    if (!manual) return false;
    // The loop ends once power or events go off, or at an empty buffer, which counts as an
    // underrun.
    for (uint32_t i = 0; i < count && isSending(); ++i) {
        if (buffer.empty()) {
            starve();
            break;
        }
        sendFront();
    }
    return true;
}

VelmoraStation::Stats VelmoraStation::getStats() {
    std::lock_guard<std::mutex> lock(mutex);
    Stats current = stats;
    current.buffered = static_cast<uint32_t>(buffer.size());
    current.power = power;
    current.events = events;
    current.manual = manual;
    return current;
}

bool VelmoraStation::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The count is taken before ready() runs unlocked, so a change during ready() makes the
        // wait return at once.
        const uint64_t seen = changes;
        lock.unlock();
        if (ready()) return true;
        lock.lock();
        // At the deadline it returns false, without calling ready again, unless a change came in.
        if (!change.wait_until(lock, deadline, [&] { return changes != seen; })) return false;
    }
}

} // namespace velmora

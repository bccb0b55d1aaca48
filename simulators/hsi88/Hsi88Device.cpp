/*
 * Plays the device's side of the line. Bytes from either link enter receive, are cut into commands
 * at CR and answered by handleCommand, whose answers go through queue into the pending deque.
 * release moves each entry whose time has come into the output string, adding the first report and
 * setting configured on the way; readers take output through read or takeOutput. A clock thread
 * started in the constructor calls release when held-back answers fall due, so they go out without
 * new input. One mutex guards all state; changed wakes readers and waiters, clockDue only the
 * clock.
 */
#include "simulators/hsi88/Hsi88Device.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace hsi88 {

namespace {

typedef std::chrono::steady_clock Clock;

// Records per i line: "i", the count, the records and CR stay within 256 bytes.
const unsigned recordsPerLine = 42;
// contacts has 256 entries and index 0 is unused, so modules 1 to this index it directly.
const unsigned highestModule = 255;

const char upperDigits[] = "0123456789ABCDEF";

// Shows only the low byte: 300 (0x12C) gives "2C".
std::string hex2(unsigned value) {
    std::string text;
    text += upperDigits[(value >> 4) & 0xF];
    text += upperDigits[value & 0xF];
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hex digits at position at of text; -1 when they are none.
int hexPair(const std::string& text, size_t at) {
    // A pair cut off at the end fails, as in the escape "\x4".
    if (at + 2 > text.size()) return -1;
    int high = hexDigit(text[at]);
    int low = hexDigit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

} // namespace

const char* const Hsi88Device::standardVersion = "SIM-1.0";

Hsi88Device::Hsi88Device(const std::string& versionText)
    : version(versionText), delayMs(0), moduleTotal(0), configured(false), dropped(false), received(0),
      ending(false) {
    std::fill(std::begin(contacts), std::end(contacts), 0);
    // The clock starts last, after every field it reads has its value.
    clock = std::thread(&Hsi88Device::runClock, this);
}

Hsi88Device::~Hsi88Device() {
    {
        // ending is set and both conditions notified under the lock, so the clock cannot miss the
        // wake between its check and its wait; join follows the unlock so the clock can take the
        // mutex to leave.
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
        changed.notify_all();
        clockDue.notify_all();
    }
    clock.join();
}

void Hsi88Device::open() {
    // Opening and closing alike start from a clean link, which also clears dropped so a USB link
    // works again after a drop.
    resetLink();
}

void Hsi88Device::close() {
    resetLink();
}

vorn::DeviceResult Hsi88Device::read(uint32_t outSize, vorn::DeviceCancel& cancel) {
    std::unique_lock<std::mutex> lock(mutex);
    if (dropped) return vorn::DeviceResult::failed(EIO);
    // A read of zero bytes returns at once instead of waiting for output.
    if (outSize == 0) return vorn::DeviceResult::answer("");
    // Waits on changed until there is output or the link is dropped; a false result is reported as
    // cancellation.
    if (!cancel.wait(lock, changed, [this] { return !output.empty() || dropped; })) {
        return vorn::DeviceResult::failed(ECANCELED);
    }
    // Checked again because a drop during the wait clears output and must fail the read rather
    // than return nothing.
    if (dropped) return vorn::DeviceResult::failed(EIO);
    // At most outSize bytes go now: with 10 bytes waiting and outSize 4, four are returned and six
    // stay for later reads.
    std::string taken = output.substr(0, outSize);
    output.erase(0, taken.size());
    // Wakes awaitOutputTaken once the last byte is gone.
    if (output.empty()) changed.notify_all();
    return vorn::DeviceResult::answer(taken);
}

vorn::DeviceResult Hsi88Device::write(const std::string& data, vorn::DeviceCancel&) {
    {
        // The lock is released before receive, which takes the same non-recursive mutex itself.
        std::lock_guard<std::mutex> lock(mutex);
        if (dropped) return vorn::DeviceResult::failed(EIO);
    }
    receive(data);
    // The whole chunk counts as taken even without a CR; its bytes wait in command.
    return vorn::DeviceResult::taken(static_cast<uint32_t>(data.size()));
}

vorn::DeviceResult Hsi88Device::ioControl(uint32_t, const std::string&, uint32_t, vorn::DeviceCancel&) {
    return vorn::DeviceResult::failed(EINVAL);
}

void Hsi88Device::receive(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    writes.push_back(bytes);
    received += bytes.size();
    if (logHook) logHook(bytes);
    // One command may span several writes and one write may hold several commands; bytes before a
    // CR collect in command across calls.
    for (char c : bytes) {
        if (c != '\r') {
            command += c;
            continue;
        }
        // The log keeps the CR, but handleCommand gets the text without it, so a lone CR is the
        // empty command with key "".
        commands.push_back(command + '\r');
        handleCommand(command);
        command.clear();
    }
    changed.notify_all();
}

void Hsi88Device::handleCommand(const std::string& text) {
    const std::string key = text.substr(0, 1);
    // A new dialogue has begun: no reports until its module command is answered.
    if (key == "t") configured = false;
    bool moduleCommand = false;
    unsigned total = 0;
    // Exactly seven characters with three hex pairs: "s020100" gives 2 + 1 + 0 = 3 modules and the
    // answer "s03". A malformed s line gets only a replaced reply.
    if (key == "s" && text.size() == 7) {
        int left = hexPair(text, 1), middle = hexPair(text, 3), right = hexPair(text, 5);
        if (left >= 0 && middle >= 0 && right >= 0) {
            moduleCommand = true;
            total = static_cast<unsigned>(left + middle + right);
            // The sum can reach 765; the total is capped at 255 while the answer shows only the
            // low byte, so 765 is answered "FD".
            moduleTotal = std::min(total, highestModule);
        }
    }
    // Replacements are looked up before the standard answers, so they also cover commands with no
    // standard answer, such as "tX".
    auto replaced = replies.find(key);
    if (replaced != replies.end()) {
        // A replaced module answer still configures the device, but brings no report of its own.
        queue(replaced->second, moduleCommand, false, true);
    } else if (moduleCommand) {
        queue("s" + hex2(total & 0xFF) + "\r", true, true, true);
    } else if (text == "t1") {
        queue("t1\r", false, false, true);
    } else if (text == "v") {
        queue(version + "\r", false, false, true);
    }
}

void Hsi88Device::queue(std::string bytes, bool configures, bool withReport, bool delayed) {
    Pending entry;
    // With a delay of 500, a delayed answer is due 500 ms from now; undelayed entries are due at
    // once.
    entry.due = Clock::now() + std::chrono::milliseconds(delayed ? delayMs : 0);
    entry.bytes = std::move(bytes);
    entry.configures = configures;
    entry.withReport = withReport;
    // Entries leave in order, since release only looks at the front: an undelayed entry queued
    // behind a delayed one waits for it.
    pending.push_back(std::move(entry));
    // Undelayed entries go out here at once, still inside the caller's lock.
    release();
    changed.notify_all();
    // Only an entry still waiting needs the clock, which then recomputes its wait from the front.
    if (!pending.empty()) clockDue.notify_all();
}

void Hsi88Device::release() {
    const Clock::time_point now = Clock::now();
    while (!pending.empty() && pending.front().due <= now) {
        Pending entry = std::move(pending.front());
        pending.pop_front();
        // configured is set when the answer leaves, not when the command came, so no contact
        // report can precede a held-back s answer.
        if (entry.configures) configured = true;
        // Built when it goes out, so that it shows the contacts of that moment.
        if (entry.withReport) entry.bytes += report(1, moduleTotal);
        emit(entry.bytes);
    }
}

void Hsi88Device::emit(const std::string& bytes) {
    // An empty entry, such as a silenced reply, emits nothing; a chunk that would pass outputLimit
    // is dropped whole rather than cut.
    if (bytes.empty() || output.size() + bytes.size() > outputLimit) return;
    output += bytes;
    changed.notify_all();
    if (outputHook) outputHook();
}

std::string Hsi88Device::report(unsigned first, unsigned last) {
    // Without modules the first report is still a line, one of no records.
    if (last < first) return "i00\r";
    std::string lines;
    // The range is cut into lines of at most recordsPerLine modules: 1 to 100 gives lines for
    // 1–42, 43–84 and 85–100, counted 2A, 2A and 10.
    for (unsigned module = first; module <= last; module += recordsPerLine) {
        unsigned end = std::min(last, module + recordsPerLine - 1);
        // "i", two count digits, six hex digits a record (module, high byte, low byte) and CR: 42
        // records give 3 + 252 + 1 = 256 bytes.
        std::string line = "i" + hex2(end - module + 1);
        for (unsigned m = module; m <= end; ++m)
            line += hex2(m) + hex2(contacts[m] >> 8) + hex2(contacts[m] & 0xFF);
        lines += line + "\r";
    }
    return lines;
}

std::string Hsi88Device::takeOutput(size_t max) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string taken = output.substr(0, max);
    output.erase(0, taken.size());
    if (output.empty()) changed.notify_all();
    return taken;
}

void Hsi88Device::setOutputHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex);
    outputHook = std::move(hook);
}

void Hsi88Device::resetLink() {
    std::lock_guard<std::mutex> lock(mutex);
    clearLink();
}

// Contacts, replies, delay and version stay across links; only the link's own state is cleared.
void Hsi88Device::clearLink() {
    command.clear();
    pending.clear();
    output.clear();
    configured = false;
    dropped = false;
    changed.notify_all();
}

void Hsi88Device::setVersion(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    version = text;
}

void Hsi88Device::setReply(const std::string& request, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    replies[request] = bytes;
}

void Hsi88Device::restoreReplies() {
    std::lock_guard<std::mutex> lock(mutex);
    replies.clear();
    // The delay is reset too, so standard means answers at once.
    delayMs = 0;
}

void Hsi88Device::setDelay(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(mutex);
    delayMs = milliseconds;
}

void Hsi88Device::setContacts(unsigned module, uint16_t value) {
    // The bounds are checked before locking; an out-of-range module is ignored.
    if (module < 1 || module > highestModule) return;
    std::lock_guard<std::mutex> lock(mutex);
    storeContacts(module, value);
}

void Hsi88Device::setContact(unsigned module, unsigned contact, bool value) {
    if (module < 1 || module > highestModule || contact < 1 || contact > 16) return;
    std::lock_guard<std::mutex> lock(mutex);
    // Contact 3 is bit 1u << 2; setting it on 0x0001 gives 0x0005.
    const unsigned bit = 1u << (contact - 1);
    storeContacts(module, static_cast<uint16_t>(value ? contacts[module] | bit : contacts[module] & ~bit));
}

void Hsi88Device::storeContacts(unsigned module, uint16_t value) {
    // An unchanged value queues no report, so repeating a command sends nothing.
    if (contacts[module] == value) return;
    contacts[module] = value;
    // A change outside the total or before configuration is only stored and shows in a later full
    // report if the total then covers it.
    if (configured && module <= moduleTotal) queue(report(module, module), false, false, false);
}

uint16_t Hsi88Device::getContacts(unsigned module) {
    if (module < 1 || module > highestModule) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    return contacts[module];
}

void Hsi88Device::sendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    queue(bytes, false, false, false);
}

void Hsi88Device::dropLink() {
    std::lock_guard<std::mutex> lock(mutex);
    dropped = true;
    // Output and pending answers are thrown away; configured stays until open or close resets the
    // link.
    output.clear();
    pending.clear();
    changed.notify_all();
}

std::vector<std::string> Hsi88Device::getWrites() {
    std::lock_guard<std::mutex> lock(mutex);
    // Returned by value, so the caller gets a copy taken under the lock.
    return writes;
}

std::vector<std::string> Hsi88Device::getCommands() {
    std::lock_guard<std::mutex> lock(mutex);
    return commands;
}

void Hsi88Device::setLogHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex);
    logHook = std::move(hook);
}

bool Hsi88Device::awaitCommands(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return commands.size() >= count; });
}

bool Hsi88Device::awaitReceived(size_t bytes, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return received >= bytes; });
}

bool Hsi88Device::awaitOutputTaken(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // Pending entries count too, so held-back answers keep this waiting.
    return changed.wait_for(lock, timeout, [this] { return output.empty() && pending.empty(); });
}

unsigned Hsi88Device::getModuleTotal() {
    std::lock_guard<std::mutex> lock(mutex);
    return moduleTotal;
}

bool Hsi88Device::isConfigured() {
    std::lock_guard<std::mutex> lock(mutex);
    return configured;
}

void Hsi88Device::runClock() {
    std::unique_lock<std::mutex> lock(mutex);
    // Holds the lock except while waiting; with nothing pending it waits until queue or the
    // destructor wakes it, else until the front is due. A spurious wake only runs release again.
    while (!ending) {
        release();
        if (pending.empty()) {
            clockDue.wait(lock);
        } else {
            clockDue.wait_until(lock, pending.front().due);
        }
    }
}

std::string escape(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (u < 0x20 || u >= 0x7F) {
            text += "\\x";
            text += hex2(u);
        } else {
            text += c;
        }
    }
    return text;
}

bool unescape(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash at the end of the text fails.
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case '\\':
            bytes += '\\';
            break;
        case 'x': {
            // Two hex digits must follow x; the pair is added as one byte and i skips past it.
            int value = hexPair(text, i + 1);
            if (value < 0) return false;
            bytes += static_cast<char>(value);
            i += 2;
            break;
        }
        default:
            // Any other escape letter fails the whole text, though bytes may already hold part of
            // it.
            return false;
        }
    }
    return true;
}

} // namespace hsi88

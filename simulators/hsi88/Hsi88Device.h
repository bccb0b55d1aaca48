#pragma once

#include "vorn/device/DeviceBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hsi88 {

// An HSI-88 feedback interface as the service meets it: it collects the bytes it is sent into
// commands ended by a carriage return and answers them:
//   lone CR   nothing
//   t1        "t1\r"
//   v         the version text and CR
//   sLLMMRR   "s", the total of the three counts as two hex digits, CR; right after it the first
//             report, an i line of every module (at most 42 records a line, so a line never passes
//             256 bytes); from then on every contact change is reported as an i line of its module
// Anything else is logged and not answered. Contacts belong to global modules 1 to 255 and keep their
// values across links; a change of a module outside the configured total is kept, not reported.
//
// The same device serves both links: as a device backend for the USB driver (a read waits for output
// and returns up to the bytes asked for; a write is one command chunk; I/O control fails), and through
// Hsi88ComLink on a pseudo-terminal. Test controls change the answers, hold them back or drop the link.
class Hsi88Device : public vorn::DeviceBackend {
public:
    static const char* const standardVersion; // "SIM-1.0"
    // Output waiting beyond this is lost, as on a line nobody reads.
    static const size_t outputLimit = 65536;

    explicit Hsi88Device(const std::string& version = standardVersion);
    ~Hsi88Device() override;

    // The device backend (USB driver).
    void open() override;
    void close() override;
    vorn::DeviceResult read(uint32_t outSize, vorn::DeviceCancel& cancel) override;
    vorn::DeviceResult write(const std::string& data, vorn::DeviceCancel& cancel) override;
    vorn::DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                                 vorn::DeviceCancel& cancel) override;

    // The byte link as Hsi88ComLink drives it: bytes as they came from the service; output that is
    // due, taken without waiting; a hook called (under the device's lock: it must only signal) when
    // output becomes available.
    void receive(const std::string& bytes);
    std::string takeOutput(size_t max);
    void setOutputHook(std::function<void()> hook);
    // A new link: the bytes of a half-received command, output not yet taken and the configuration
    // by the s command are forgotten; a dropped link works again.
    void resetLink();

    // Controls.
    void setVersion(const std::string& text);
    // Replaces the answer to a command, named by its first letter ("t", "v", "s"; "" for a lone CR),
    // by these bytes as they are (empty: silence). A replaced s answer carries no first report, but
    // the device counts as configured after it.
    void setReply(const std::string& command, const std::string& bytes);
    // Every answer as standard again, without delay.
    void restoreReplies();
    // Answers come this many milliseconds after their command (0: at once).
    void setDelay(uint32_t milliseconds);
    // Sets the 16 contacts of a global module (contact c is bit c-1), or one contact (1 to 16).
    void setContacts(unsigned module, uint16_t contacts);
    void setContact(unsigned module, unsigned contact, bool value);
    uint16_t getContacts(unsigned module);
    // Sends bytes as they are, now or, when answers are held back, after those.
    void sendRaw(const std::string& bytes);
    // USB: the device is gone: every call fails with EIO until the driver is opened anew.
    void dropLink();

    // What it was sent: each write (USB) or each chunk read from the line (COM) as it came, and each
    // command with its CR. The log hook sees every write as it comes.
    std::vector<std::string> getWrites();
    std::vector<std::string> getCommands();
    void setLogHook(std::function<void(const std::string&)> hook);
    // Waits until at least count commands have come; false after the time-out.
    bool awaitCommands(size_t count, std::chrono::milliseconds timeout);
    // Waits until at least this many bytes have come in all; false after the time-out.
    bool awaitReceived(size_t bytes, std::chrono::milliseconds timeout);
    // Waits until all output has been taken; false after the time-out.
    bool awaitOutputTaken(std::chrono::milliseconds timeout);
    // The configured total of modules (0 before the first s command).
    unsigned getModuleTotal();
    bool isConfigured();

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        bool configures; // the answer to a module command: reports follow from then on
        bool withReport; // the first report goes with it
    };

    void handleCommand(const std::string& command);
    void queue(std::string bytes, bool configures, bool withReport, bool delayed);
    void release();
    void emit(const std::string& bytes);
    std::string report(unsigned first, unsigned last);
    void storeContacts(unsigned module, uint16_t value);
    void clearLink();
    void runClock();

    std::mutex mutex;
    std::condition_variable changed; // output, commands, pending work
    // The clock's own: an answer held back was queued, or the end. A contact change, which goes out at
    // once, does not wake the clock on its way to the reader.
    std::condition_variable clockDue;
    std::string version;
    std::map<std::string, std::string> replies;
    uint32_t delayMs;
    uint16_t contacts[256];
    unsigned moduleTotal;
    bool configured;
    bool dropped;
    std::string command; // received bytes of the command under way
    std::deque<Pending> pending;
    std::string output;
    std::vector<std::string> writes;
    std::vector<std::string> commands;
    size_t received; // bytes in all writes
    std::function<void()> outputHook;
    std::function<void(const std::string&)> logHook;
    bool ending;
    std::thread clock; // releases answers that are held back
};

// The text of a byte string with CR, LF, backslash and other control bytes escaped (\r, \n, \\,
// \xNN), and back; unescape returns false for a broken escape.
std::string escape(const std::string& bytes);
bool unescape(const std::string& text, std::string& bytes);

} // namespace hsi88

/*
 * Serves a device behind the master side of a pseudo-terminal, on a thread of its own. start opens
 * the pair, sets the slave raw at 9600 baud and closes it again, then resets the device's link,
 * hooks the device's output to the wake event and starts pump. pump waits on the master and the
 * event, passes bytes read from the master to the device and writes the device's pending output
 * back. stop runs before every start and in the destructor, so start may be called again.
 */
#include "simulators/hsi88/Hsi88ComLink.h"

#include "vorn/platform/DevicePoll.h"
#include "vorn/platform/SerialLine.h"

#include <utility>

namespace hsi88 {

Hsi88ComLink::Hsi88ComLink(std::shared_ptr<Hsi88Device> served)
    : device(std::move(served)), wake(true, false), stopping(false) {}

Hsi88ComLink::~Hsi88ComLink() {
    stop();
}

int Hsi88ComLink::start() {
    // Assigning to a std::thread that is still joinable terminates the program, so any earlier
    // serving thread is joined first.
    stop();
    if (int error = pty.open()) return error;
    // Raw before the service's first open: a cooked line would echo and edit what goes through it.
    int descriptor;
    int error = vorn::platform::serialOpen(pty.getSlavePath(), descriptor);
    if (error == 0) {
        error = vorn::platform::serialConfigure(descriptor, 9600, 0, 0);
        vorn::platform::serialClose(descriptor);
    }
    // On failure the pair is closed again, leaving the link stopped with an empty slave path.
    if (error != 0) {
        pty.close();
        return error;
    }
    device->resetLink();
    // The device calls this when it has output, which wakes the pump to take it.
    device->setOutputHook([this] { wake.notify(); });
    // A previous stop left the flag true, which would end the new pump at once.
    stopping = false;
    thread = std::thread(&Hsi88ComLink::pump, this);
    return 0;
}

void Hsi88ComLink::stop() {
    if (thread.joinable()) {
        stopping = true;
        wake.notify();
        thread.join();
    }
    // Unhooked even when no thread ran, so the device never signals a stopped link.
    device->setOutputHook(nullptr);
    pty.close();
}

int Hsi88ComLink::dropLink() {
    // Closing the master in stop hangs up the slave; start then opens a new pair.
    stop();
    return start();
}

void Hsi88ComLink::pump() {
    const int master = pty.getMasterDescriptor();
    std::string out;
    char buffer[256];
    while (!stopping) {
        // Takes at most 4096 bytes, and only once the previous chunk is fully sent.
        if (out.empty()) out = device->takeOutput(4096);
        vorn::platform::PollItem items[3];
        items[0].descriptor = master;
        items[1].descriptor = wake.getPollDescriptor();
        size_t count = 2;
        // The master is polled for writing only while output is pending.
        if (!out.empty()) {
            items[2].descriptor = master;
            items[2].forWrite = true;
            count = 3;
        }
        // Waits without a timeout. A poll error ends the pump, and the thread stays joinable until
        // stop.
        if (vorn::platform::pollDescriptors(items, count, -1) != 0) return;
        // The signal is consumed, so that the event does not stay ready on the next poll.
        if (items[1].ready) wake.consumeSignal();
        if (items[0].ready || items[0].hangUp) {
            size_t got;
            if (vorn::platform::serialRead(master, buffer, sizeof buffer, got) != 0) return;
            if (got > 0) device->receive(std::string(buffer, got));
        }
        // Slot 2 is checked only when it was polled; after a partial write the rest stays in out
        // for the next round.
        if (count == 3 && items[2].ready) {
            size_t sent;
            if (vorn::platform::serialWrite(master, out.data(), out.size(), sent) != 0) return;
            out.erase(0, sent);
        }
    }
}

} // namespace hsi88

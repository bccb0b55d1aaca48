#include "vandrelservice/PtyBackend.h"

#include <cerrno>
#include <utility>

#include "vandrelinstaller/registry/VandrelRegistry.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"

namespace {

// Every failure as the library reports a failed device.
void check(int error) {
    if (error != 0) {
        throw vorn::NativeException(vorn::VornNls::msg(19), static_cast<uint32_t>(error));
    }
}

template <class Value> std::string littleEndian(Value value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    std::string bytes;
    for (size_t i = 0; i < sizeof(Value); ++i) {
        bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return bytes;
}

} // namespace

PtyBackend::PtyBackend(std::string directory) : stateDirectory(std::move(directory)) {}

PtyBackend::~PtyBackend() {
    port.close();
}

// The requests that the port answers without a call of its own fail like the others once it is closed.
void PtyBackend::checkOpen() {
    if (!port.isOpen()) {
        check(ECANCELED);
    }
}

void PtyBackend::open() {
    vandrel_registry::InstalledPort installed;
    check(vandrel_registry::VandrelRegistry(stateDirectory).findInstalledPort(installed));
    versionText = "Vandrel " + installed.driverVersion;
    check(port.open());
}

void PtyBackend::close() {
    port.close();
}

uint32_t PtyBackend::read(char* buffer, uint32_t length, uint64_t& eventsBefore) {
    size_t count = 0;
    // Each line event is one transition of the port, so the session it names is this count.
    check(port.read(buffer, length, count, eventsBefore));
    return static_cast<uint32_t>(count);
}

void PtyBackend::write(const char* data, uint32_t length, uint64_t eventsBefore) {
    check(port.write(data, length, writeTimeoutMs, eventsBefore));
}

std::string PtyBackend::ioControl(uint32_t code, const std::string&, uint32_t outputSize) {
    std::string output;
    switch (code) {
    case VERSION_INFO:
        checkOpen();
        output = versionText + '\0';
        break;
    case COM_PORT:
        checkOpen();
        output = port.getPath() + '\0';
        break;
    case CONNECTED_CLIENTS: {
        int32_t count = 0;
        check(port.getOpenCount(count));
        output = littleEndian(count);
        break;
    }
    case LINE_EVENT: {
        uint32_t mask = 0;
        uint64_t bytesBefore = 0;
        check(port.waitTransition(mask, bytesBefore));
        output = littleEndian(mask) + littleEndian(bytesBefore);
        break;
    }
    case SEND_BREAK:
    case CTS_MANUELL_OFF:
        checkOpen();
        break;
    default:
        check(EINVAL);
    }
    return output.substr(0, outputSize);
}

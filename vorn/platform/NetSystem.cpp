/*
 * Wraps the socket and resolver calls for IPv4 addresses, converting between dotted text, host
 * names and InAddr, and reporting failures as NetException.
 */
#include "vorn/platform/NetSystem.h"

#include "vorn/core/Exception.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vorn::platform {

bool ignoreBrokenPipe() {
    struct sigaction action {};
    // Ignoring SIGPIPE is process-wide, so every thread's send to a closed peer then fails with
    // EPIPE instead.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}

bool parseDottedAddress(const std::string& text, InAddr& address) {
    in_addr parsed{};
    if (inet_aton(text.c_str(), &parsed) == 0) return false;
    address.value = parsed.s_addr;
    return true;
}

InAddr resolveHostName(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // EAI_SYSTEM means the failure sits in errno rather than in the resolver's own code.
    if (result == EAI_SYSTEM) throw NetException(static_cast<int32_t>(errno));
    if (result != 0) throw NetException::resolverError(result);
    InAddr address;
    // With AF_INET hints every result is a sockaddr_in; only the first entry is taken.
    address.value = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

std::string formatDottedAddress(InAddr address) {
    in_addr raw{};
    raw.s_addr = address.value;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &raw, text, sizeof text);
    return text;
}

InAddr anyAddress() {
    InAddr address;
    address.value = htonl(INADDR_ANY);
    return address;
}

} // namespace vorn::platform

#include "bench/support/RequestChannel.h"

#include <istream>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "vorn/net/IpAddress.h"

RequestChannel::RequestChannel(const std::string& host, uint32_t port, std::string prefix)
    : socket(vorn::DynamicPointer<vorn::Socket>(new vorn::Socket(vorn::IpAddress(host), port))),
      answerPrefix(std::move(prefix)) {}

const std::string& RequestChannel::exchange(const std::string& line) {
    socket->getOutputStream() << line << '\n' << std::flush;
    if (!socket->getOutputStream()) throw std::runtime_error("the request could not be sent");
    for (;;) {
        if (!std::getline(socket->getInputStream(), answer))
            throw std::runtime_error("the connection ended before the answer");
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        if (answer.compare(0, answerPrefix.size(), answerPrefix) == 0) return answer;
        ++otherLines;
    }
}

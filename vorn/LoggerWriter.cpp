#include "vorn/LoggerWriter.h"

#include <iostream>

namespace vorn {

std::mutex DefaultLoggerWriter::mutex;

void DefaultLoggerWriter::writeMsg(Logger::LogLevel /*level*/, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    std::cout << line << '\n';
    std::cout.flush();
}

} // namespace vorn

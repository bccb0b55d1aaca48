/*
 * Writes each finished line to standard output under one process-wide lock, flushing after every
 * line.
 */
#include "vorn/log/LoggerWriter.h"

#include "vorn/thread/Synchronizer.h"

#include <iostream>

namespace vorn {

Mutex DefaultLoggerWriter::mutex;

void DefaultLoggerWriter::writeMsg(Logger::LogLevel /*level*/, const std::string& line) {
    Synchronizer lock(mutex);
    // The flush makes each line visible as soon as it is written.
    std::cout << line << '\n';
    std::cout.flush();
}

} // namespace vorn

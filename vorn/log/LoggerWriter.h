#pragma once

#include "vorn/log/Logger.h"
#include "vorn/thread/Mutex.h"

#include <string>

namespace vorn {

// Outputs finished lines.
class LoggerWriter {
public:
    constexpr LoggerWriter() = default;
    virtual ~LoggerWriter() = default;

    virtual void writeMsg(Logger::LogLevel level, const std::string& line) = 0;
};

// Writes each line whole to standard output and flushes it. One lock serialises the lines of the
// whole process; it is not the lock of the services' console output.
class DefaultLoggerWriter : public LoggerWriter {
public:
    constexpr DefaultLoggerWriter() = default;

    void writeMsg(Logger::LogLevel level, const std::string& line) override;

private:
    static Mutex mutex;
};

} // namespace vorn

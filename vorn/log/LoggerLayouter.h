#pragma once

#include "vorn/log/Logger.h"

#include <cstdarg>
#include <string>

namespace vorn {

class SystemTime;

// Turns one message into one finished line, without a line end.
class LoggerLayouter {
public:
    constexpr LoggerLayouter() = default;
    virtual ~LoggerLayouter() = default;

    // args is consumed once.
    VORN_PRINTF_FORMAT(4, 0)
    virtual std::string layoutMsg(Logger::LogLevel level, const std::string& name, const char* format,
                                  va_list args) = 0;

    // The time stamp of the current moment, "yyyy.mm.dd hh:mm:ss,mmm" in local time.
    std::string createTimeStamp() const;
    // The time stamp of a given instant.
    static std::string createTimeStamp(const SystemTime& time);
    // The level's text; the empty text for a value outside the levels.
    static std::string getLogLevelAsString(Logger::LogLevel level);
};

// The standard line: time stamp, level padded to five characters, "[name] " when named, message.
class DefaultLoggerLayouter : public LoggerLayouter {
public:
    constexpr DefaultLoggerLayouter() = default;

    VORN_PRINTF_FORMAT(4, 0)
    std::string layoutMsg(Logger::LogLevel level, const std::string& name, const char* format,
                          va_list args) override;
};

} // namespace vorn

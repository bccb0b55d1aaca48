/*
 * Builds log lines: a local-time stamp with milliseconds, the level text padded to a fixed width,
 * the logger's name in brackets when there is one, and the formatted message.
 */
#include "vorn/log/LoggerLayouter.h"

#include "vorn/core/SystemTime.h"
#include "vorn/platform/WallClock.h"
#include "vorn/text/DataConverter.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

namespace vorn {

namespace {

// The longest level texts, such as "FATAL" and "DEBUG", have five characters.
const uint32_t LEVEL_TEXT_WIDTH = 5;

} // namespace

std::string LoggerLayouter::createTimeStamp() const {
    return createTimeStamp(SystemTime());
}

std::string LoggerLayouter::createTimeStamp(const SystemTime& time) {
    // Floor division keeps the milliseconds within 0 to 999 for instants before 1970 as well.
    int64_t milliSeconds = time.getMilliSeconds();
    int64_t seconds = milliSeconds / 1000;
    int64_t milliSecond = milliSeconds % 1000;
    // For -1500 ms, the division gives -1 s and the remainder -500; the correction makes 500 ms of
    // second -2.
    if (milliSecond < 0) {
        milliSecond += 1000;
        --seconds;
    }
    platform::LocalCalendarTime local;
    platform::toLocalCalendarTime(seconds, local);
    // "yyyy.mm.dd hh:mm:ss,mmm" has 23 characters, plus the terminating NUL.
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%04u.%02u.%02u %02u:%02u:%02u,%03u",
                  static_cast<unsigned>(local.year), static_cast<unsigned>(local.month),
                  static_cast<unsigned>(local.day), static_cast<unsigned>(local.hour),
                  static_cast<unsigned>(local.minute), static_cast<unsigned>(local.second),
                  static_cast<unsigned>(milliSecond));
    return stamp;
}

std::string LoggerLayouter::getLogLevelAsString(Logger::LogLevel level) {
    static const char* const texts[] = {"OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ALL"};
    // The range test comes before indexing, so a value outside the enum never reads past the
    // table.
    if (level < Logger::OFF || level > Logger::ALL) return std::string();
    return texts[level];
}

std::string DefaultLoggerLayouter::layoutMsg(Logger::LogLevel level, const std::string& name,
                                             const char* format, va_list args) {
    // A longer message is cut to 1023 characters; a NUL in the expansion ends it.
    char message[1024];
    // A formatting error leaves an empty message, not whatever the buffer held.
    if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';

    std::ostringstream line;
    line << createTimeStamp() << ' '
         << DataConverter::padLeft(getLogLevelAsString(level), ' ', LEVEL_TEXT_WIDTH) << ' ';
    if (!name.empty()) line << '[' << name << "] ";
    line << message;
    return line.str();
}

} // namespace vorn

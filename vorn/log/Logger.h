#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Lets the compiler check the arguments of a printf-like function against its format.
#define VORN_PRINTF_FORMAT(formatIndex, firstArgument)                                                       \
    __attribute__((format(printf, formatIndex, firstArgument)))

namespace vorn {

class LoggerLayouter;
class LoggerWriter;
class DefaultLoggerLayouter;
class DefaultLoggerWriter;

// A named, level-filtered output of printf-style messages. Each class that logs owns one static
// logger; a message turns into one line through the layouter and goes out through the writer.
class Logger {
public:
    // Higher values let more through.
    enum LogLevel : int32_t {
        OFF = 0,
        FATAL = 1,
        ERROR = 2,
        WARN = 3,
        INFO = 4,
        DEBUG = 5,
        TRACE = 6,
        ALL = 7
    };

    // A new, independent logger bound to the default layouter and writer of this moment.
    static Logger getInstance(LogLevel level, std::string name);
    static Logger getInstance(LogLevel level);

    Logger(LogLevel level, std::string name);
    Logger(const Logger& other) = default;
    Logger& operator=(const Logger& other) = default;
    virtual ~Logger() = default;

    // Both reach only loggers made afterwards; each returns the previous default.
    static LoggerLayouter* setDefaultLayouter(LoggerLayouter* layouter);
    static LoggerWriter* setDefaultWriter(LoggerWriter* writer);

    // Outside text belongs in an argument ("%s"), never in the format.
    void fatal(const char* format, ...) VORN_PRINTF_FORMAT(2, 3);
    void error(const char* format, ...) VORN_PRINTF_FORMAT(2, 3);
    void warn(const char* format, ...) VORN_PRINTF_FORMAT(2, 3);
    void info(const char* format, ...) VORN_PRINTF_FORMAT(2, 3);
    void debug(const char* format, ...) VORN_PRINTF_FORMAT(2, 3);
    void trace(const char* format, ...) VORN_PRINTF_FORMAT(2, 3);
    void log(LogLevel level, const char* format, va_list args) VORN_PRINTF_FORMAT(3, 0);

private:
    // Lays out and writes one message that passed the level test.
    void write(LogLevel messageLevel, const char* format, va_list args) VORN_PRINTF_FORMAT(3, 0);

    // The standard pair and the defaults that new loggers take. The pointers are constant-initialised
    // because class loggers of other modules read them during program start in no fixed order.
    static DefaultLoggerLayouter defaultLayouter;
    static DefaultLoggerWriter defaultWriter;
    static LoggerLayouter* pDefaultLayouter;
    static LoggerWriter* pDefaultWriter;

    LoggerLayouter* layouter;
    LoggerWriter* writer;
    LogLevel level;
    std::string name;
};

} // namespace vorn

/*
 * Loggers filter printf-style messages by level and pass the survivors to a layouter, which builds
 * one line, and a writer, which outputs it. Each logger holds raw pointers to the default layouter
 * and writer it found when it was made, so those objects must outlive it. The per-level methods
 * start the variable argument list themselves, while log takes one that the caller has started and
 * will end.
 */
#include "vorn/log/Logger.h"

#include "vorn/log/LoggerLayouter.h"
#include "vorn/log/LoggerWriter.h"

#include <utility>

namespace vorn {

DefaultLoggerLayouter Logger::defaultLayouter;
DefaultLoggerWriter Logger::defaultWriter;
LoggerLayouter* Logger::pDefaultLayouter = &Logger::defaultLayouter;
LoggerWriter* Logger::pDefaultWriter = &Logger::defaultWriter;

Logger Logger::getInstance(LogLevel level, std::string name) {
    return Logger(level, std::move(name));
}

Logger Logger::getInstance(LogLevel level) {
    return Logger(level, std::string());
}

// Only the pointers are copied; the layouter and writer themselves are shared with every other
// logger that took them.
Logger::Logger(LogLevel initialLevel, std::string loggerName)
    : layouter(pDefaultLayouter), writer(pDefaultWriter), level(initialLevel), name(std::move(loggerName)) {}

// The previous default is returned so that a caller can put it back later.
LoggerLayouter* Logger::setDefaultLayouter(LoggerLayouter* layouter) {
    LoggerLayouter* previous = pDefaultLayouter;
    pDefaultLayouter = layouter;
    return previous;
}

LoggerWriter* Logger::setDefaultWriter(LoggerWriter* writer) {
    LoggerWriter* previous = pDefaultWriter;
    pDefaultWriter = writer;
    return previous;
}

// The level test comes first: a message above the level costs no formatting, clock or lock.
#define VORN_LOG_AT(messageLevel)                                                                            \
    if (messageLevel > level) return;                                                                        \
    va_list args;                                                                                            \
    va_start(args, format);                                                                                  \
    try {                                                                                                    \
        write(messageLevel, format, args);                                                                   \
    } catch (...) {                                                                                          \
        va_end(args);                                                                                        \
        throw;                                                                                               \
    }                                                                                                        \
    va_end(args)

// For a logger at WARN (3), a call to debug (5) returns at the test; fatal (1) is written. The
// catch ends the argument list before an exception from the layouter or writer leaves the method.
void Logger::fatal(const char* format, ...) {
    VORN_LOG_AT(FATAL);
}
void Logger::error(const char* format, ...) {
    VORN_LOG_AT(ERROR);
}
void Logger::warn(const char* format, ...) {
    VORN_LOG_AT(WARN);
}
void Logger::info(const char* format, ...) {
    VORN_LOG_AT(INFO);
}
void Logger::debug(const char* format, ...) {
    VORN_LOG_AT(DEBUG);
}
void Logger::trace(const char* format, ...) {
    VORN_LOG_AT(TRACE);
}

#undef VORN_LOG_AT

// The level is tested here too, because this path does not go through the macro; args stays the
// caller's to end.
void Logger::log(LogLevel messageLevel, const char* format, va_list args) {
    if (messageLevel > level) return;
    write(messageLevel, format, args);
}

// The layouter consumes args, so it cannot be read again after this call.
void Logger::write(LogLevel messageLevel, const char* format, va_list args) {
    std::string line = layouter->layoutMsg(messageLevel, name, format, args);
    writer->writeMsg(messageLevel, line);
}

} // namespace vorn

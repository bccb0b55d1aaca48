#pragma once

#include <cstdarg>
#include <string>

#include "vorn/core/GlobalPointer.h"
#include "vorn/core/Nls.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/LoggerWriter.h"

// The console of a service: numbered messages as plain text for a person or as XML Message elements
// for ZelSuite, and finished XML lines. Both services use it, each with its own catalogue, so the
// catalogue is handed in rather than known here.
class StdOut {
public:
    // Written as the Type attribute.
    enum MessageType : unsigned int { INFO = 0, ERROR = 2 };

    using Catalogue = vorn::GlobalPointer<vorn::Pointer<vorn::Nls>>;

    // catalogue: the process-wide catalogue to format from, read at every message (it outlives this
    // object). Lines go through the library's default log writer, sharing its lock with every logger.
    StdOut(bool xmlMessages, Catalogue& catalogue);
    // The same with another writer (tests capture lines this way).
    StdOut(bool xmlMessages, Catalogue& catalogue, vorn::Pointer<vorn::LoggerWriter> writer);
    virtual ~StdOut();

    // Through pStdOut; dropped while there is none.
    static void msg(MessageType type, unsigned int id, ...);

    void msg(MessageType type, unsigned int id, va_list arguments);
    // Writes the text unchanged as one line, in either mode.
    void xmlMsg(std::string text);

    bool isXmlMessages() const { return xmlMessages; }

    // The process-wide console: made at the service start, cleared at its stop; any thread reads it.
    static vorn::GlobalPointer<vorn::Pointer<StdOut>> pStdOut;

private:
    std::string toXmlLine(unsigned int type, unsigned int id, const std::string& text);

    vorn::Pointer<vorn::LoggerWriter> writer;
    bool xmlMessages;
    Catalogue& catalogue;
};

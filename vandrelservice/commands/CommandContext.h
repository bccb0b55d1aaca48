#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vandrelservice/layout/EmulatedLayout.h"
#include "vandrelservice/layout/InterfaceState.h"

namespace vorn {
class Exception;
}

// What the commands of an emulated interface act on and where their answers go: the layout, the
// interface's own memory, and the port, written one piece at a time, in the order and the pieces in
// which the interface answers. The emulator gives the port; the tests of the codecs a list of writes.
class CommandContext {
public:
    // One write to the port; its failures pass to the command.
    typedef std::function<void(const std::string& bytes)> Writer;

    CommandContext(EmulatedLayout& layout, InterfaceState& state, Writer write);

    EmulatedLayout& layout() { return layoutActedOn; }
    InterfaceState& state() { return interfaceState; }

    // One write of the bytes; failures pass.
    void send(const std::string& bytes) { writer(bytes); }
    void send(uint8_t byte) { writer(std::string(1, static_cast<char>(byte))); }
    // One text answer, framed, with a carriage return in front while leadingCr is set; a failed write is
    // dropped.
    void answer(const std::string& text);
    // Message 22 with the exception's message: the answer of a text command that failed.
    static std::string errorText(const vorn::Exception& e);

private:
    EmulatedLayout& layoutActedOn;
    InterfaceState& interfaceState;
    Writer writer;
};

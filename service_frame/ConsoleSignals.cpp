/*
 * block records its error instead of throwing, so it can run first in main; install throws that
 * error later, once runInFrame can catch it. install starts the signal thread with a callback into
 * consoleHandler.
 */
#include "service_frame/ConsoleSignals.h"

#include <utility>

#include "vorn/core/Exception.h"
#include "vorn/platform/ProcessSignals.h"

ConsoleSignals::ConsoleSignals(std::function<void()> shutDownService)
    : shutDown(std::move(shutDownService)) {}

ConsoleSignals::~ConsoleSignals() {
    cleanUp();
}

void ConsoleSignals::block() {
    blockError = vorn::platform::ProcessSignals::blockStopSignals();
}

void ConsoleSignals::install() {
    // A failed block skips starting the thread, and its error is thrown instead.
    int error = blockError;
    if (error == 0) {
        error = vorn::platform::ProcessSignals::startSignalThread(
            [this](uint32_t event) { consoleHandler(event); });
    }
    if (error != 0) {
        throw vorn::NativeException(static_cast<uint32_t>(error));
    }
}

void ConsoleSignals::cleanUp() {
    vorn::platform::ProcessSignals::stopSignalThread();
}

bool ConsoleSignals::consoleHandler(uint32_t event) {
    switch (event) {
    case vorn::platform::ProcessSignals::CTRL_C:
    case vorn::platform::ProcessSignals::CTRL_BREAK:
    case vorn::platform::ProcessSignals::CTRL_CLOSE:
    case vorn::platform::ProcessSignals::SHUTDOWN:
        // Runs on the signal thread.
        shutDown();
        return true;
    default:
        return false;
    }
}

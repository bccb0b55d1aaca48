// ZelService [<Meta .../>]: the service of the layout. The optional argument sets language, message
// form, configuration file name and console input; the configuration file lies beside the program.
#include <cstdint>
#include <exception>
#include <string>

#include "vorn/Exception.h"
#include "vorn/GlobalPointer.h"
#include "vorn/Net.h"
#include "vorn/Pointer.h"
#include "vorn/Thread.h"
#include "vorn/platform/ProcessSignals.h"
#include "vorn/platform/ProgramPath.h"
#include "zelservice/frame/ZelService.h"
#include "zelservice/vocabulary/ConfigMeta.h"

namespace {

// Read by the signal thread while main sets and clears it.
vorn::GlobalPointer<vorn::Pointer<ZelService>> pService;

// The console events: Ctrl+C, Ctrl+Break, console closed and system shutdown stop the service; the
// others are not ours. Only flags and an event are set here; the main thread does the stopping.
bool consoleHandler(uint32_t event) {
    switch (event) {
    case vorn::platform::ProcessSignals::CTRL_C:
    case vorn::platform::ProcessSignals::CTRL_BREAK:
    case vorn::platform::ProcessSignals::CTRL_CLOSE:
    case vorn::platform::ProcessSignals::SHUTDOWN: {
        vorn::Pointer<ZelService> service = pService.get();
        if (!service.isNull()) {
            service->shutDown();
        }
        return true;
    }
    default:
        return false;
    }
}

void installConsoleHandler(int blockError) {
    int error = blockError;
    if (error == 0) {
        error =
            vorn::platform::ProcessSignals::startSignalThread([](uint32_t event) { consoleHandler(event); });
    }
    if (error != 0) {
        throw vorn::NativeException(static_cast<uint32_t>(error));
    }
}

// The cleaning up after a failure; a second failure changes nothing any more.
void cleanAfterFailure() {
    pService.setNull();
    try {
        vorn::Net::clean();
        vorn::Thread::clean();
    } catch (const std::exception&) {
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before any other thread exists, so that every thread inherits the mask and only the signal
    // thread takes the stop signals.
    int blockError = vorn::platform::ProcessSignals::blockStopSignals();

    // Only the first argument is read; one that does not parse leaves the defaults.
    vorn::Pointer<ConfigMeta> meta = argc > 1 ? vorn::DynamicPointer<ConfigMeta>(new ConfigMeta(argv[1]))
                                              : vorn::DynamicPointer<ConfigMeta>(new ConfigMeta());

    int exitCode = 0;
    try {
        vorn::Thread::init();
        vorn::Net::init();
        installConsoleHandler(blockError);
        std::string program = vorn::platform::programPath();
        if (program.empty()) {
            program = argv[0];
        }
        vorn::Pointer<ZelService> service = vorn::DynamicPointer<ZelService>(new ZelService(program, meta));
        pService = service;
        service->run();
    } catch (const std::exception&) {
        // vorn::Exception and every other standard exception: clean up and report it by the exit code.
        exitCode = 1;
        cleanAfterFailure();
    }
    if (exitCode == 0) {
        try {
            pService.setNull();
            vorn::Net::clean();
            vorn::Thread::clean();
        } catch (const std::exception&) {
            exitCode = 1;
        }
    }
    vorn::platform::ProcessSignals::stopSignalThread();
    meta.setNull();
    return exitCode;
}

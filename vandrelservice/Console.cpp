// VandrelService [<Meta .../>]: the service behind the virtual serial port. The optional argument sets
// language, message form, configuration file name and console input; the configuration file lies
// beside the program.
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include "vandrelservice/VandrelService.h"
#include "vorn/Exception.h"
#include "vorn/GlobalPointer.h"
#include "vorn/Logger.h"
#include "vorn/Net.h"
#include "vorn/Pointer.h"
#include "vorn/Thread.h"
#include "vorn/platform/ProcessSignals.h"
#include "vorn/platform/ProgramPath.h"
#include "zelservice/vocabulary/ConfigMeta.h"

namespace {

vorn::Logger logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "");

// Read by the signal thread while main sets and clears it.
vorn::GlobalPointer<vorn::Pointer<VandrelService>> pService;

// Ctrl+C, Ctrl+Break, console closed and system shutdown stop the service; the others are not ours.
bool consoleHandler(uint32_t event) {
    switch (event) {
    case vorn::platform::ProcessSignals::CTRL_C:
    case vorn::platform::ProcessSignals::CTRL_BREAK:
    case vorn::platform::ProcessSignals::CTRL_CLOSE:
    case vorn::platform::ProcessSignals::SHUTDOWN: {
        vorn::Pointer<VandrelService> service = pService.get();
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

// The running file, else the name the program was started by.
std::string programPath(const char* argument0) {
    std::string program = vorn::platform::programPath();
    return program.empty() ? argument0 : program;
}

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
    // Before any other thread exists, so that only the signal thread takes the stop signals.
    int blockError = vorn::platform::ProcessSignals::blockStopSignals();

    // Only the first argument is read. One that is not understood is no reason to stay down: what was
    // read before the failure holds, the rest keeps its defaults, and one line says so.
    vorn::Pointer<ConfigMeta> meta = argc > 1 ? vorn::DynamicPointer<ConfigMeta>(new ConfigMeta(argv[1]))
                                              : vorn::DynamicPointer<ConfigMeta>(new ConfigMeta());
    if (!meta->isUnderstood()) {
        if (meta->getNotUnderstood().empty()) {
            std::cerr << "VandrelService: argument not understood, the defaults are used: " << argv[1]
                      << std::endl;
        } else {
            std::cerr << "VandrelService: " << meta->describeNotUnderstood() << std::endl;
        }
    }

    int exitCode = 0;
    try {
        vorn::Thread::init();
        vorn::Net::init();
        installConsoleHandler(blockError);
        vorn::Pointer<VandrelService> service =
            vorn::DynamicPointer<VandrelService>(new VandrelService(programPath(argv[0]), meta));
        pService = service;
        service->run();
    } catch (const std::exception&) {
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

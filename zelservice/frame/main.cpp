// ZelService [<Meta .../>]: the service of the layout. The optional argument sets language, message
// form, configuration file name and console input; the configuration file lies beside the program.
// --help (or -h) prints the usage and starts nothing.
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "service_frame/ConfigMeta.h"
#include "vorn/Exception.h"
#include "vorn/GlobalPointer.h"
#include "vorn/Net.h"
#include "vorn/Pointer.h"
#include "vorn/SplitPath.h"
#include "vorn/Thread.h"
#include "vorn/platform/ProcessSignals.h"
#include "vorn/platform/ProgramPath.h"
#include "zelservice/frame/ZelService.h"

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

// The program's path as the service takes it: the running file, else the name it was started by.
std::string programPath(const char* argument0) {
    std::string program = vorn::platform::programPath();
    return program.empty() ? argument0 : program;
}

void printUsage(const std::string& program) {
    vorn::SplitPath configFile(program);
    configFile.setExtension("xml");
    std::cout << "Usage: ZelService [\"<Meta .../>\"]\n"
                 "The service of the layout: it runs the digital systems of its configuration file and\n"
                 "serves ZEL clients over TCP, one XML request or answer a line.\n"
                 "\n"
                 "The one optional argument is a Meta element; each attribute may be left out:\n"
                 "  LanguageCode    language of the messages: EN, DE or NL (default EN)\n"
                 "  XmlMessages     1: numbered messages as XML Message lines; 0: plain text (default 0)\n"
                 "  ConfigFileName  another name for the configuration file, in the same folder and\n"
                 "                  with the same extension (default: the program's name)\n"
                 "  ConsoleInput    1: requests are also read from standard input, one a line, until\n"
                 "                  <Shutdown/> or the end of the input (default 0)\n"
                 "Switches take 1, yes or true and 0, no or false. An argument that does not read as\n"
                 "such an element is reported on standard error, and the defaults are used. An attribute\n"
                 "whose value is not understood is reported too: it and the attributes after it in the\n"
                 "order above keep their defaults, those before it hold.\n"
                 "\n"
                 "Example:\n"
                 "  ZelService \"<Meta LanguageCode='DE' XmlMessages='1' ConsoleInput='1'/>\"\n"
                 "\n"
                 "Configuration file: "
              << configFile.getFullPath() << "\n"
              << "Ctrl+C, or <Shutdown/> on the console, stops the service.\n";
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
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(programPath(argv[0]));
        return 0;
    }

    // Before any other thread exists, so that every thread inherits the mask and only the signal
    // thread takes the stop signals.
    int blockError = vorn::platform::ProcessSignals::blockStopSignals();

    // Only the first argument is read. One that is not understood is no reason to stay down (programs
    // that start the service may rely on that): what was read before the failure holds, the rest keeps
    // its defaults, and one line says so.
    vorn::Pointer<ConfigMeta> meta = argc > 1 ? vorn::DynamicPointer<ConfigMeta>(new ConfigMeta(argv[1]))
                                              : vorn::DynamicPointer<ConfigMeta>(new ConfigMeta());
    if (!meta->isUnderstood()) {
        if (meta->getNotUnderstood().empty()) {
            std::cerr
                << "ZelService: argument not understood, the defaults are used (ZelService --help shows "
                   "its form): "
                << argv[1] << std::endl;
        } else {
            std::cerr << "ZelService: " << meta->describeNotUnderstood()
                      << " (ZelService --help shows its form)" << std::endl;
        }
    }

    int exitCode = 0;
    try {
        vorn::Thread::init();
        vorn::Net::init();
        installConsoleHandler(blockError);
        std::string program = programPath(argv[0]);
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

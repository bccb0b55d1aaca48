/*
 * Holds the steps of ServiceMain::main that do not depend on the service type. These read the
 * start-up settings, find the program path, and run the service between the library's init and
 * clean. On both paths, runInFrame calls release before Net and Thread are cleaned, so the service
 * object is let go before the library it uses.
 */
#include "service_frame/ServiceMain.h"

#include <exception>

#include "vorn/net/Net.h"
#include "vorn/platform/ProgramPath.h"
#include "vorn/thread/Thread.h"

vorn::Pointer<ConfigMeta> readStartSettings(int argc, char** argv, const ArgumentLines& lines,
                                            std::ostream& errors) {
    // argv[1] is only read when argc is above 1. Only the text constructor can leave isUnderstood
    // false, so the argv[1] printed below always exists.
    vorn::Pointer<ConfigMeta> meta = argc > 1 ? vorn::DynamicPointer<ConfigMeta>(new ConfigMeta(argv[1]))
                                              : vorn::DynamicPointer<ConfigMeta>(new ConfigMeta());
    if (!meta->isUnderstood()) {
        // Empty means the text did not parse or its root was not Meta, so no attribute can be
        // named.
        if (meta->getNotUnderstood().empty()) {
            errors << lines.program << ": argument not understood, the defaults are used" << lines.hint
                   << ": " << argv[1] << std::endl;
        } else {
            errors << lines.program << ": " << meta->describeNotUnderstood() << lines.hint << std::endl;
        }
    }
    return meta;
}

std::string serviceProgramPath(const char* argument0) {
    std::string program = vorn::platform::programPath();
    // An empty result from programPath falls back to the name the program was started by.
    return program.empty() ? argument0 : program;
}

int runInFrame(ConsoleSignals& signals, const std::function<void()>& run,
               const std::function<void()>& release) {
    int exitCode = 0;
    try {
        vorn::Thread::init();
        vorn::Net::init();
        signals.install();
        run();
    } catch (const std::exception&) {
        // vorn::Exception and every other standard exception: clean up and report it by the exit code.
        // A second failure while cleaning up changes nothing any more.
        exitCode = 1;
        // Same order as on the success path: release first, then the library's clean-up.
        release();
        try {
            vorn::Net::clean();
            vorn::Thread::clean();
        } catch (const std::exception&) {
        }
    }
    if (exitCode == 0) {
        // On the success path, a failing release or clean-up still turns the exit code to 1.
        try {
            release();
            vorn::Net::clean();
            vorn::Thread::clean();
        } catch (const std::exception&) {
            exitCode = 1;
        }
    }
    return exitCode;
}

#pragma once

#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include "service_frame/ConfigMeta.h"
#include "service_frame/ConsoleSignals.h"
#include "vorn/core/GlobalPointer.h"
#include "vorn/core/Pointer.h"

// How a service's program speaks of its argument on standard error.
struct ArgumentLines {
    // What each line begins with, before ": " ("ZelService").
    std::string program;
    // What follows what the line says of the argument (" (ZelService --help shows its form)"), or nothing.
    std::string hint;
};

// The start-up settings from the command line: the first argument, when there is one, read as the Meta
// element; further arguments are ignored. One that is not understood is no reason to stay down
// (programs that start a service may rely on that): what was read before the failure holds, the rest
// keeps its defaults, and one line on errors says so.
vorn::Pointer<ConfigMeta> readStartSettings(int argc, char** argv, const ArgumentLines& lines,
                                            std::ostream& errors);

// The program's path as a service takes it: the running file, else the name it was started by.
std::string serviceProgramPath(const char* argument0);

// From the library's start to its clean-up: starts the library, installs the console's stop signals,
// calls run, and cleans up; release lets go of the service object before the library is cleaned.
// Returns the exit code: 0 when run returned, 1 when a step failed (nothing is printed for that).
int runInFrame(ConsoleSignals& signals, const std::function<void()>& run,
               const std::function<void()>& release);

// The main function of a service, around its service object: the stop signals blocked before any
// other thread, the start-up settings from the first argument, the library, the console's stop events
// handed to the service, its run loop, and the clean-up; returns the exit code.
//
// Service is made from the program's path and the settings; run() is its run loop, which returns when
// the service has stopped for good, and shutDown() may be called from the signal thread.
template <class Service> class ServiceMain {
public:
    static int main(int argc, char** argv, const ArgumentLines& lines) {
        ConsoleSignals signals(&shutDownService);
        signals.block();
        vorn::Pointer<ConfigMeta> meta = readStartSettings(argc, argv, lines, std::cerr);
        int exitCode = runInFrame(
            signals,
            [&] {
                vorn::Pointer<Service> service =
                    vorn::DynamicPointer<Service>(new Service(serviceProgramPath(argv[0]), meta));
                pService = service;
                service->run();
            },
            [] { pService.setNull(); });
        signals.cleanUp();
        meta.setNull();
        return exitCode;
    }

private:
    // The console's stop events reach the service through here; one that comes before the service
    // exists or after it has gone does nothing.
    static void shutDownService() {
        vorn::Pointer<Service> service = pService.get();
        if (!service.isNull()) {
            service->shutDown();
        }
    }

    // The one service object: read by the signal thread while main sets and clears it.
    static vorn::GlobalPointer<vorn::Pointer<Service>> pService;
};

template <class Service> vorn::GlobalPointer<vorn::Pointer<Service>> ServiceMain<Service>::pService;

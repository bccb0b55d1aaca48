// zel-rig: starts ZelService on velmora-sim in a temporary directory, runs one command against it and
// stops both. "{port}" in the command's arguments becomes the service's port; the command's output
// follows when it has ended.
//   zel-rig [--no-station] -- build/bin/zel-load --port {port} '<Query><Version/></Query>'
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/ServiceRig.h"
#include "vorn/platform/ChildProcess.h"

int main(int argc, char** argv) {
    ServiceRig::Settings settings;
    std::vector<std::string> command;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--no-station") {
            settings.station = false;
        } else {
            std::fprintf(stderr,
                         "usage: zel-rig [--no-station] -- program [arguments; {port} is the port]\n");
            return 2;
        }
    }
    for (; i < argc; ++i)
        command.push_back(argv[i]);
    if (command.empty()) {
        std::fprintf(stderr, "zel-rig: no command\n");
        return 2;
    }
    return runMeasuringProgram("zel-rig", [&settings, &command] {
        ServiceRig rig(settings);
        std::vector<std::string> arguments;
        for (size_t a = 1; a < command.size(); ++a) {
            std::string argument = command[a];
            for (size_t at = argument.find("{port}"); at != std::string::npos; at = argument.find("{port}"))
                argument.replace(at, 6, std::to_string(rig.getPort()));
            arguments.push_back(argument);
        }
        vorn::platform::ChildProcess child(command[0], arguments);
        child.closeInput();
        const int code = child.wait(std::chrono::hours(1));
        for (const std::string& line : child.getLines())
            std::printf("%s\n", line.c_str());
        std::fputs(child.getErrors().c_str(), stderr);
        return code;
    });
}

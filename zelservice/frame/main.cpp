// ZelService [<Meta .../>]: the service of the layout. The optional argument sets language, message
// form, configuration file name and console input; the configuration file lies beside the program.
// --help (or -h) prints the usage and starts nothing.
#include <cstring>
#include <iostream>
#include <string>

#include "service_frame/ServiceMain.h"
#include "vorn/text/SplitPath.h"
#include "zelservice/frame/ZelService.h"

namespace {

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

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(serviceProgramPath(argv[0]));
        return 0;
    }
    return ServiceMain<ZelService>::main(argc, argv, {"ZelService", " (ZelService --help shows its form)"});
}

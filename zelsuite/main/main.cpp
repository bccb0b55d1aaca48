// ZelSuite [-Nls=<language code>]: the desktop program of the layout. Its settings are "ZelSuite.xml"
// beside the program.
#include "zelsuite/main/ProgramEntry.h"

int main(int argc, char** argv) {
    return zelSuiteMain(argc, argv);
}

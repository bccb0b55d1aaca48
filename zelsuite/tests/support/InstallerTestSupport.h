#pragma once

#include <string>

#include "GuiTestSupport.h"

// The driver installer inside a test's program directory, where ZelSuite looks for it:
// "Vandrel/64/VandrelInstaller64" with its registry in "Vandrel/state".
extern const char INSTALLER_FILE[];

// Copies the built VandrelInstaller64 and its driver package into the program directory, as an
// installation ships them. A copy, not a link: the installer finds its registry from its real path.
void installRealInstaller(const TestProgramDir& dir);
// The same into any program directory.
void installRealInstaller(const std::string& programDirectory);

// Puts a shell script in the installer's place. While the program directory holds no file "release"
// the script waits for it (when wait is set); it notes "$#|$0|$1|<its standard input>|<its standard
// output>" in the file "ran" and ends with exitCode.
void installStandInInstaller(const TestProgramDir& dir, int exitCode, bool wait = false);
// A script that ends itself with the signal SIGTERM.
void installSignalledInstaller(const TestProgramDir& dir);
// Lets a waiting stand-in go on.
void releaseStandIn(const TestProgramDir& dir);

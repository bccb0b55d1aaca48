#pragma once

#include <string>

namespace vandrel_installer {

// The running program's file with symbolic links resolved, from the system and never from argv[0],
// which the caller chooses. Throws NativeException "Error at readlink." when the system cannot say.
std::string programPath();

// The registry directory of the installation for the installer in installerDirectory
// ("<installation>/Vandrel/64/"): "<installation>/Vandrel/state".
std::string installerStateDirectory(const std::string& installerDirectory);

} // namespace vandrel_installer

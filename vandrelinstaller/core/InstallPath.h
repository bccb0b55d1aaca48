#pragma once

#include <string>

namespace vandrel_installer {

class SystemInfo;

// The installer's own path taken apart into drive, directory, file name and extension, so that the
// driver package's INF file beside it can be named. Both '\' and '/' separate; a drive is a letter
// and a colon. The parts keep the lengths the installer has always allowed (a drive of 2 characters,
// each other part 255, the joined path 259); beyond them the operations throw NativeException with
// ENAMETOOLONG.
class InstallPath {
public:
    // Splits the program path: the directory ends with the last separator, the extension begins at
    // the last dot after it.
    explicit InstallPath(const std::string& programPath);

    std::string drive() const { return driveText; }
    std::string directory() const { return directoryText; }
    std::string fileName() const { return fileNameText; }
    std::string extension() const { return extensionText; }

    void setDirectory(const std::string& text);
    void setFileName(const std::string& text);
    void setExtension(const std::string& text);

    // Drive, directory, a "/" when the directory does not end in a separator, file name, a dot when
    // the extension does not begin with one, extension.
    std::string fullPath() const;

    // Turns the path into the INF file of the package for the running system: the OS folder appended
    // to the directory, file name "Vandrel", extension "inf". A system without a package folder
    // throws NativeException "System error." with code 50.
    void selectOsFolder(const SystemInfo& system);

private:
    std::string driveText;
    std::string directoryText;
    std::string fileNameText;
    std::string extensionText;
};

} // namespace vandrel_installer

/*
 * Takes the installer's own path apart into drive, directory, file name and extension, and joins
 * the parts again with length checks at each step. The constructor stores directory, file name and
 * extension through the same setters that later edits use, so each of them gets the part check;
 * fullPath checks the joined text. selectOsFolder maps the SystemInfo version to a folder name
 * through osFolder and rewrites directory, file name and extension, so that fullPath afterwards
 * names the INF file.
 */
#include "vandrelinstaller/core/InstallPath.h"

#include <cerrno>

#include "vandrelinstaller/core/NativeException.h"
#include "vandrelinstaller/core/SystemInfo.h"

namespace vandrel_installer {

namespace {

const std::string::size_type maxPart = 255;
const std::string::size_type maxPath = 259;

const std::uint32_t systemError = 50;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void checkLength(const std::string& text, std::string::size_type limit) {
    if (text.size() > limit) {
        throw NativeException("Error at InstallPath.", ENAMETOOLONG);
    }
}

// The package folder of a system version; empty when there is none.
std::string osFolder(const SystemInfo& system) {
    WindowsVersion version = system.getVersion();
    // Any 5.x other than 5.1, and any major other than 5, 6 and 10, gives an empty name, which
    // selectOsFolder rejects; LinuxSystemInfo reports 10.0 and so always gets Windows10.
    switch (version.major) {
    case 5:
        return version.minor == 1 ? "WindowsXP" : "";
    case 6:
        if (version.minor == 0) {
            return "WindowsVi";
        }
        if (version.minor == 1) {
            return "Windows7";
        }
        {
            // 6.2 and up: the version call says 6.2 on newer systems too; the workstation service tells.
            std::optional<std::uint32_t> workstation = system.getWorkstationMajorVersion();
            return workstation && *workstation >= 10 ? "Windows10" : "Windows8";
        }
    case 10:
        return "Windows10";
    default:
        return "";
    }
}

} // namespace

InstallPath::InstallPath(const std::string& programPath) {
    std::string rest = programPath;
    // Example: "C:/dir/Setup.exe" gives drive "C:", directory "/dir/" with its trailing separator,
    // file name "Setup" and extension ".exe" with its dot; without a letter and colon in front,
    // the drive stays empty.
    if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == ':') {
        driveText = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    std::string::size_type separator = rest.find_last_of("/\\");
    std::string name = rest;
    if (separator != std::string::npos) {
        setDirectory(rest.substr(0, separator + 1));
        name = rest.substr(separator + 1);
    }
    std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos) {
        setExtension(name.substr(dot));
        name = name.substr(0, dot);
    }
    setFileName(name);
}

void InstallPath::setDirectory(const std::string& text) {
    checkLength(text, maxPart);
    directoryText = text;
}

void InstallPath::setFileName(const std::string& text) {
    checkLength(text, maxPart);
    fileNameText = text;
}

void InstallPath::setExtension(const std::string& text) {
    checkLength(text, maxPart);
    extensionText = text;
}

std::string InstallPath::fullPath() const {
    std::string path = driveText + directoryText;
    // Both forms occur: the constructor keeps the extension's dot and the trailing separator,
    // while selectOsFolder sets "inf" and a directory without an ending separator.
    if (!directoryText.empty() && !isSeparator(directoryText.back())) {
        path += '/';
    }
    path += fileNameText;
    if (!extensionText.empty() && extensionText[0] != '.') {
        path += '.';
    }
    path += extensionText;
    checkLength(path, maxPath);
    return path;
}

void InstallPath::selectOsFolder(const SystemInfo& system) {
    // Example: "C:/dir/Setup.exe" on a system that reports 10.0 becomes
    // "C:/dir/Windows10/Vandrel.inf" in fullPath.
    std::string folder = osFolder(system);
    if (folder.empty()) {
        throw NativeException("System error.", systemError);
    }
    // The directory ends with its separator already; fullPath puts one after the folder.
    setDirectory(directoryText + folder);
    setFileName("Vandrel");
    setExtension("inf");
}

} // namespace vandrel_installer

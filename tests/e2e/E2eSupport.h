#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vorn/platform/ChildProcess.h"

namespace e2e {

// Generous: only a safety net for a loaded machine and the sanitizer build.
const std::chrono::seconds patience(60);

// A fresh directory under the system's temporary directory, removed with its content at the end.
class TempDirectory {
public:
    TempDirectory() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::canonical(std::filesystem::temp_directory_path());
        do {
            path = base / ("zel-e2e-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path));
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string getPath() const { return path.string(); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
    }

private:
    std::filesystem::path path;
};

// ZelService copied into a directory of its own, where it looks for its configuration file.
class ServiceInstallation {
public:
    ServiceInstallation() { std::filesystem::copy_file(ZEL_SERVICE_PROGRAM, directory.file("ZelService")); }

    std::unique_ptr<vorn::platform::ChildProcess> start(const std::vector<std::string>& arguments,
                                                        const std::vector<std::string>& environment = {}) {
        return std::unique_ptr<vorn::platform::ChildProcess>(new vorn::platform::ChildProcess(
            directory.file("ZelService"), arguments, environment, directory.getPath()));
    }

    TempDirectory directory;
};

// The lines after the banner; the banner itself must name the service, its version and year.
inline std::vector<std::string> afterBanner(const std::vector<std::string>& lines) {
    if (lines.empty() || lines[0].find("Norvane") == std::string::npos ||
        lines[0].find("2.13") == std::string::npos || lines[0].find("2017") == std::string::npos) {
        return {"(no banner)"};
    }
    return std::vector<std::string>(lines.begin() + 1, lines.end());
}

} // namespace e2e

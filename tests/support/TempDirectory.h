#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace service_test {

// A fresh directory under the system's temporary directory, removed with its content at the end.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string getPath() const { return path.string(); }

    // The names in the directory, sorted.
    std::set<std::string> names() const;

private:
    std::filesystem::path path;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

} // namespace service_test

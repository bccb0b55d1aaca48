#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace service_test {

// A fresh directory under the system's temporary directory, removed with its content at the end. Its
// path is canonical, so that it compares equal to the paths a program resolves inside it.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string getPath() const { return path.string(); }

    // Writes a file in the directory, making the directories of its name.
    void write(const std::string& name, const std::string& text) const;
    // The content of a file in the directory, empty when it cannot be read.
    std::string read(const std::string& name) const;

    // The names in the directory, sorted.
    std::set<std::string> names() const;

private:
    std::filesystem::path path;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

} // namespace service_test

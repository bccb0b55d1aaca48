#include "tests/support/TempDirectory.h"

#include <fstream>
#include <random>
#include <sstream>

namespace service_test {

TempDirectory::TempDirectory() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::canonical(std::filesystem::temp_directory_path());
    do {
        path = base / ("zel-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path, ignored);
}

void TempDirectory::write(const std::string& name, const std::string& text) const {
    const std::string target = file(name);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    writeFile(target, text);
}

std::string TempDirectory::read(const std::string& name) const {
    return readFile(file(name));
}

std::set<std::string> TempDirectory::names() const {
    std::set<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        result.insert(entry.path().filename().string());
    }
    return result;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace service_test

/*
 * Reads a driver package's INF file into memory, splits it into sections of key and value entries,
 * and checks that it is a Ports package with a well-formed DriverVer whose models name the port's
 * hardware id. read runs readAll, parse, valueOf and fields, then goes from the Manufacturer
 * section to each models section it names and collects hardware ids. After any failed read, the
 * ids, date and version are all empty.
 */
#include "vandrelinstaller/linux/InfFile.h"

#include <cerrno>
#include <map>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "vandrelinstaller/core/Strings.h"
#include "vandrelinstaller/registry/PortDevice.h"

namespace vandrel_installer {

namespace {

// An INF file is a few kilobytes; anything larger is no package of ours.
const std::size_t maxSize = 1 << 20;

const std::string blanks = " \t";

using Section = std::vector<std::pair<std::string, std::string>>;

// Returns 0 or an errno value; interrupted reads are retried, and a file that grows past maxSize
// stops with EINVAL, so read never parses it.
int readAll(const std::string& path, std::string& text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    char buffer[4096];
    int code = 0;
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = errno;
            break;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > maxSize) {
            code = EINVAL;
            break;
        }
    }
    ::close(fd);
    return code;
}

// A ';' inside double quotes is kept: the line Desc = "a;b" ;x keeps Desc = "a;b" and drops ;x.
std::string withoutComment(const std::string& line) {
    bool quoted = false;
    for (std::string::size_type i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ';' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::string unquote(const std::string& value) {
    std::string text = trim(value, blanks);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// Splits at every comma, quoted or not, and unquotes each field; an empty value gives one empty
// field, and "a, b," gives "a", "b" and "".
std::vector<std::string> fields(const std::string& value) {
    std::vector<std::string> result;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type comma = value.find(',', start);
        result.push_back(unquote(value.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return result;
        }
        start = comma + 1;
    }
}

// Sections by lower-case name, each with its entries (lower-case key, or empty for a line without
// '=', and value) in order.
std::map<std::string, Section> parse(const std::string& text) {
    std::map<std::string, Section> sections;
    Section* current = nullptr;
    // Skips a leading UTF-8 byte order mark, so that the first line can still be recognised as a
    // section header.
    std::string::size_type start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        std::string line = trim(withoutComment(text.substr(start, end - start)), blanks + "\r");
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            // A repeated section name reopens the same section through the map, so its entries are
            // appended to the earlier ones; lines before the first header are dropped.
            current = &sections[toLower(trim(line.substr(1, line.size() - 2), blanks))];
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        std::string::size_type equals = line.find('=');
        if (equals == std::string::npos) {
            // The whole line becomes the value under an empty key, so a Manufacturer or models
            // line without a key is still read by read's loops.
            current->emplace_back(std::string(), line);
        } else {
            current->emplace_back(toLower(trim(line.substr(0, equals), blanks)),
                                  trim(line.substr(equals + 1), blanks));
        }
    }
    return sections;
}

// The first entry with the key wins; a missing key gives an empty value, which fails both the
// class check and the DriverVer check in read.
std::string valueOf(const Section& section, const std::string& key) {
    for (const auto& entry : section) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return std::string();
}

// One to four numbers of at most 65535, joined by dots.
bool isVersion(const std::string& text) {
    int parts = 0;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type dot = text.find('.', start);
        std::string part = text.substr(start, dot - start);
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(part) > 65535 || ++parts > 4) {
            return false;
        }
        if (dot == std::string::npos) {
            return true;
        }
        start = dot + 1;
    }
}

} // namespace

int InfFile::read(const std::string& path) {
    hardwareIds.clear();
    driverDate.clear();
    driverVersion.clear();
    std::string text;
    int code = readAll(path, text);
    if (code != 0) {
        return code;
    }
    std::map<std::string, Section> sections = parse(text);
    const Section& version = sections["version"];
    if (toLower(unquote(valueOf(version, "class"))) != "ports") {
        return EINVAL;
    }
    std::vector<std::string> driverVer = fields(valueOf(version, "driverver"));
    if (driverVer.size() != 2 || driverVer[0].empty() || !isVersion(driverVer[1])) {
        return EINVAL;
    }
    // Each manufacturer names its models section, and the decorations of that name for the platforms.
    for (const auto& manufacturer : sections["manufacturer"]) {
        // Example: the value "Models,NTamd64" looks in the sections models and models.ntamd64; a
        // section that is named but absent is skipped.
        std::vector<std::string> names = fields(manufacturer.second);
        std::string base = toLower(names[0]);
        std::vector<std::string> modelSections{base};
        for (std::size_t i = 1; i < names.size(); ++i) {
            modelSections.push_back(base + "." + toLower(names[i]));
        }
        for (const std::string& name : modelSections) {
            auto models = sections.find(name);
            if (models == sections.end()) {
                continue;
            }
            // A models line: description = install section, hardware id, compatible ids...
            for (const auto& model : models->second) {
                std::vector<std::string> parts = fields(model.second);
                // Field 0 is the install section and is skipped; empty ids are dropped.
                for (std::size_t i = 1; i < parts.size(); ++i) {
                    if (!parts[i].empty()) {
                        hardwareIds.push_back(parts[i]);
                    }
                }
            }
        }
    }
    if (!matches({vandrel_registry::portHardwareId})) {
        hardwareIds.clear();
        return EINVAL;
    }
    driverDate = driverVer[0];
    driverVersion = driverVer[1];
    return 0;
}

bool InfFile::matches(const std::vector<std::string>& ids) const {
    for (const std::string& id : ids) {
        for (const std::string& named : hardwareIds) {
            // Any id is compared with any model id, without regard to case; an empty ids list
            // gives false.
            if (toLower(id) == toLower(named)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace vandrel_installer

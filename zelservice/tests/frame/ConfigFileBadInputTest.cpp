// The service started on a configuration file that it cannot use: every such file ends the start with
// one numbered message that says why, and the file stays exactly as it was.
#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ServiceTestSupport.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlElement.h"

namespace {

using service_test::readFile;

// A console message as the service writes it with XML messages (type 0 information, 2 error).
std::string message(unsigned int id, const std::string& text, unsigned int type) {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Message"));
    std::string number = std::to_string(id);
    element->addAttribute("Id", std::string(4 - number.size(), '0') + number);
    element->addAttribute("Type", std::to_string(type));
    element->addValue(text);
    std::ostringstream out;
    vorn::XmlBuilder(element).build(out);
    return out.str();
}

struct BadFile {
    std::string name;
    std::string content;
    // What message 6 carries after "Service not started. ".
    std::string reason;
};

// Starts a service on the file and expects it to give up with the reason, leaving the file alone.
void expectRefused(const BadFile& bad) {
    SCOPED_TRACE(bad.name);
    service_test::ServiceFixture fixture;
    fixture.writeConfig(bad.content);
    fixture.makeService("<Meta XmlMessages='1'/>")->run();

    const std::vector<std::string> lines = fixture.console.getLines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], message(0, "Norvane version 2.13, (c) 2017", 0));
    EXPECT_EQ(lines[1], message(6, "Service not started. " + bad.reason, 2));
    EXPECT_EQ(lines[2], message(2, "Service has stopped.", 0));
    EXPECT_TRUE(fixture.history.empty()) << "a system was made";
    // Byte for byte, and nothing written beside it.
    EXPECT_TRUE(readFile(fixture.directory.file("ZelService.xml")) == bad.content) << "the file changed";
    EXPECT_EQ(fixture.directory.names(), std::set<std::string>{"ZelService.xml"});
}

// A configuration that names every setting there is, one per line.
std::string completeFile() {
    return readFile(std::string(ZEL_TEST_DATA_DIR) + "/ConfigService.xml");
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The value type of each setting that holds its value as text; text settings cannot be of the wrong type.
enum class Type { BOOL, UNSIGNED, TEXT };

const std::map<std::string, Type> settingTypes = {
    {"Enabled", Type::BOOL},
    {"Port", Type::UNSIGNED},
    {"ShortCircuitDelay", Type::UNSIGNED},
    {"SaveDecoderStates", Type::BOOL},
    {"ShortRefresh", Type::UNSIGNED},
    {"ShortRefreshLimit", Type::UNSIGNED},
    {"Dip1", Type::BOOL},
    {"Dip2", Type::BOOL},
    {"Dip3", Type::BOOL},
    {"MfdRefresh", Type::BOOL},
    {"ReverseSwitch", Type::BOOL},
    {"CentralId", Type::UNSIGNED},
    {"Moduls", Type::UNSIGNED},
    {"DefaultLocoProtocol", Type::TEXT},
    {"DefaultDecoderProtocol", Type::TEXT},
    {"PortType", Type::TEXT},
};

const std::string notUnique = "Error at configfile. Xml-error: The name is not unique.";

std::string notConvertible(const std::string& value, Type type) {
    return "Error at configfile. Can not convert data. ('" + value + "' -> " +
           (type == Type::BOOL ? "bool" : "unsigned long") + ")";
}

// One bad file per setting line of the complete file: the value of the wrong type, and (where a setting
// may occur only once) the line written twice. And a system id that is no number, per kind of system.
std::vector<BadFile> settingFaults() {
    const std::vector<std::string> lines = linesOf(completeFile());
    std::vector<BadFile> faults;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t open = line.find('<');
        const std::size_t close = line.find("</");
        if (line.find(" Id=\"") != std::string::npos) {
            std::vector<std::string> changed = lines;
            changed[i].replace(changed[i].find(" Id=\"") + 5, 1, "one");
            faults.push_back(
                {"Id of " + line.substr(open), joined(changed), notConvertible("one", Type::UNSIGNED)});
            continue;
        }
        if (close == std::string::npos || close == open) {
            continue;
        }
        const std::size_t nameEnd = line.find_first_of(" >", open);
        const std::string name = line.substr(open + 1, nameEnd - open - 1);
        const auto type = settingTypes.find(name);
        if (type == settingTypes.end()) {
            ADD_FAILURE() << "no type known for " << line;
            continue;
        }
        const std::size_t valueStart = line.find('>', open) + 1;
        if (type->second != Type::TEXT) {
            const std::string wrong = type->second == Type::BOOL ? "maybe" : "many";
            std::vector<std::string> changed = lines;
            changed[i].replace(valueStart, close - valueStart, wrong);
            faults.push_back(
                {"wrong type: " + line.substr(open), joined(changed), notConvertible(wrong, type->second)});
        }
        // Several Moduls elements are allowed: the last one of a bus counts.
        if (name != "Moduls") {
            std::vector<std::string> changed = lines;
            changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(i), line);
            faults.push_back({"twice: " + line.substr(open), joined(changed), notUnique});
        }
    }
    return faults;
}

TEST(ConfigFileBadInput, EverySettingOfTheWrongTypeOrTwice) {
    const std::vector<BadFile> faults = settingFaults();
    // 23 of the wrong type (the two system ids among them), 21 twice.
    EXPECT_EQ(faults.size(), 44u);
    for (const BadFile& bad : faults) {
        expectRefused(bad);
    }
}

TEST(ConfigFileBadInput, PartsTwiceMissingRootAndOtherStructure) {
    const std::string v = "<Velmora Id=\"1\">";
    const BadFile cases[] = {
        {"Service twice", "<Config><Service/><Service/></Config>", notUnique},
        {"Server twice", "<Config><Service><Server/><Server/></Service></Config>", notUnique},
        {"Systems twice", "<Config><Service><Systems/><Systems/></Service></Config>", notUnique},
        {"Protocols twice",
         "<Config><Service><Systems>" + v + "<Protocols/><Protocols/></Velmora></Systems></Service></Config>",
         notUnique},
        {"Motorola twice",
         "<Config><Service><Systems>" + v +
             "<Protocols><Motorola/><Motorola/></Protocols></Velmora></Systems></Service></Config>",
         notUnique},
        {"Dcc twice",
         "<Config><Service><Systems>" + v +
             "<Protocols><Dcc/><Dcc/></Protocols></Velmora></Systems></Service></Config>",
         notUnique},
        {"Quenor twice",
         "<Config><Service><Systems>" + v +
             "<Protocols><Quenor/><Quenor/></Protocols></Velmora></Systems></Service></Config>",
         notUnique},
        {"Id twice in one tag",
         "<Config><Service><Systems><Hsi88 Id=\"1\" Id=\"2\"/></Systems></Service></Config>",
         "Xml-error: The name is not unique. ('Id', 1, 47)"},
        {"Config twice", "<Config/>\n<Config/>\n", "Xml-error: A second mainelement found. (2, 2)"},
        {"Moduls without its bus",
         "<Config><Service><Systems><Hsi88 Id=\"2\"><Moduls>1</Moduls></Hsi88></Systems></Service></Config>",
         "Error at configfile. Nullpointer is used."},
        {"a number too large", "<Config><Service><Server><Port>4294967296</Port></Server></Service></Config>",
         notConvertible("4294967296", Type::UNSIGNED)},
        {"a TCP port beyond 16 bits", "<Config><Service><Server><Port>70000</Port></Server></Service></Config>",
         "Error at configfile. Can not convert data. ('70000' -> unsigned short)"},
        {"empty file", "", "Xml-error: No mainelement found. (1, 0)"},
        {"header and comment only", "<?xml version=\"1.0\"?>\n<!-- Config -->\n",
         "Xml-error: No mainelement found. (3, 0)"},
        {"root named Service", "<Service><Server/></Service>", "No configdata inside the configfile."},
        {"root in other case", "<config/>", "No configdata inside the configfile."},
        {"Config never closed", "<Config><Service>\n", "Xml-error: The stream ended unexpected. (2, 0)"},
    };
    for (const BadFile& bad : cases) {
        expectRefused(bad);
    }
}

TEST(ConfigFileBadInput, BinaryGarbage) {
    // Every byte value once, in order: line feed 0x0A starts line 2, and "&" (0x26) begins a reference
    // that ";" (0x3B) ends as no known one.
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    // A configuration saved as UTF-16: after the byte order mark, "<" is followed by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<Config/>")) {
        utf16 += c;
        utf16 += '\0';
    }
    const BadFile cases[] = {
        {"every byte value", everyByte, "Xml-error: Invalid mask found. (2, 49)"},
        {"UTF-16", utf16, "Xml-error: Invalid character found. (1, 4)"},
        {"zero bytes", std::string(64, '\0'), "Xml-error: The stream ended unexpected. (1, 64)"},
    };
    for (const BadFile& bad : cases) {
        expectRefused(bad);
    }
}

TEST(ConfigFileBadInput, HundredMegabytes) {
    const std::size_t size = 100u * 1024 * 1024;
    // All of it must be read before the bad value behind it is found.
    std::string comment = "<Config><!--" + std::string(size, 'c') + "-->\n";
    comment += "<Service><Server><Port>many</Port></Server></Service></Config>\n";
    // One line of text and no end.
    std::string text = std::string(size, 'x');
    const BadFile cases[] = {
        {"a comment of 100 MB before a bad value", std::move(comment),
         notConvertible("many", Type::UNSIGNED)},
        {"100 MB of text without a line end", std::move(text),
         "Xml-error: The stream ended unexpected. (1, " + std::to_string(size) + ")"},
    };
    for (const BadFile& bad : cases) {
        expectRefused(bad);
    }
}

} // namespace

// The configuration reference (docs/configuration.md) explains every setting there is: each element and
// attribute that the configuration classes write has its row, with a default, a range and what it does,
// and no row names a setting that is gone.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service_frame/ConfigMeta.h"
#include "vorn/xml/XmlIterator.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/vocabulary/ConfigService.h"

namespace {

using Element = vorn::Pointer<vorn::XmlElement>;

Element parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in)->getMainElement();
}

// Every element that holds a value as its path from below the root, every attribute as path@name.
void collect(Element element, const std::string& path, std::set<std::string>& settings) {
    vorn::XmlAttributeIterator attributes = element->getAttributeIterator();
    while (attributes.hasMore()) {
        settings.insert(path + "@" + attributes.next()->getName());
    }
    if (element->getElementCount() == 0) {
        // An element of attributes alone (Meta) holds no setting of its own.
        if (element->getValueCount() > 0 || element->getAttributeCount() == 0) settings.insert(path);
        return;
    }
    vorn::XmlElementIterator children = element->getElementIterator();
    while (children.hasMore()) {
        Element child = children.next();
        collect(child, path.empty() ? child->getName() : path + "/" + child->getName(), settings);
    }
}

// What the service writes, with one system of each kind and every optional setting given.
std::set<std::string> writtenSettings() {
    ConfigService service;
    service.update(parse("<Service><Server><Binding>127.0.0.1</Binding></Server>"
                         "<Systems><Velmora Id=\"1\"/><Hsi88 Id=\"2\"/></Systems></Service>"));
    std::set<std::string> settings;
    collect(service.toXml(), "", settings);
    ConfigMeta meta;
    collect(meta.toXml(), "Meta", settings);
    return settings;
}

struct Row {
    std::string setting;
    std::vector<std::string> cells;
};

// The table rows whose first cell names a setting in backticks.
std::vector<Row> documentedRows() {
    std::ifstream file(ZEL_DOCS_DIR "/configuration.md");
    EXPECT_TRUE(file.good()) << ZEL_DOCS_DIR "/configuration.md";
    std::vector<Row> rows;
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, 3, "| `") != 0) continue;
        Row row;
        std::istringstream cells(line.substr(1));
        for (std::string cell; std::getline(cells, cell, '|');) {
            const std::size_t first = cell.find_first_not_of(' ');
            const std::size_t last = cell.find_last_not_of(' ');
            row.cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        const std::string& name = row.cells.front();
        row.setting = name.substr(1, name.find('`', 1) - 1);
        rows.push_back(row);
    }
    return rows;
}

TEST(ConfigReferenceTest, EverySettingHasItsRowAndEveryRowASetting) {
    const std::set<std::string> written = writtenSettings();
    ASSERT_GT(written.size(), 25u);
    std::set<std::string> documented;
    for (const Row& row : documentedRows()) {
        SCOPED_TRACE(row.setting);
        EXPECT_TRUE(documented.insert(row.setting).second) << "documented twice";
        // Setting, default, range and what it does, none of them left empty.
        ASSERT_EQ(row.cells.size(), 4u);
        for (const std::string& cell : row.cells)
            EXPECT_FALSE(cell.empty());
    }
    for (const std::string& setting : written)
        EXPECT_EQ(documented.count(setting), 1u) << setting << " has no row in docs/configuration.md";
    for (const std::string& setting : documented)
        EXPECT_EQ(written.count(setting), 1u) << setting << " is documented but no setting of the service";
}

} // namespace

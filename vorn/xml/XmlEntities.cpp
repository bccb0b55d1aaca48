#include "vorn/xml/XmlEntities.h"

namespace vorn {

// 0x80 and 0x9F are the euro sign and Y with diaeresis of Windows-1252, hence their code points.
const XmlEntity xmlEntities[] = {
    {"amp", 0x26},   {"apos", 0x27}, {"lt", 0x3C},   {"gt", 0x3E},   {"quot", 0x22}, {"#196", 0xC4},
    {"#214", 0xD6},  {"#220", 0xDC}, {"#228", 0xE4}, {"#246", 0xF6}, {"#252", 0xFC}, {"#223", 0xDF},
    {"#8364", 0x80}, {"#201", 0xC9}, {"#203", 0xCB}, {"#207", 0xCF}, {"#211", 0xD3}, {"#376", 0x9F},
    {"#233", 0xE9},  {"#235", 0xEB}, {"#239", 0xEF}, {"#243", 0xF3}, {"#255", 0xFF},
};

const std::size_t xmlEntityCount = sizeof(xmlEntities) / sizeof(xmlEntities[0]);

} // namespace vorn

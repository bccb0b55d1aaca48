#pragma once

#include <cstddef>

namespace vorn {

// The entity references of the dialect, each standing for one byte. The builder writes exactly
// these; the parser reads them (and numeric references of the bytes 0 to 255 besides).
struct XmlEntity {
    const char* name;
    unsigned char byte;
};

extern const XmlEntity xmlEntities[];
extern const std::size_t xmlEntityCount;

} // namespace vorn

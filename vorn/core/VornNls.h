#pragma once

#include "vorn/core/GlobalPointer.h"
#include "vorn/core/Nls.h"

#include <string>

namespace vorn {

// The library's own catalogue: the texts of its exceptions and of the services' common messages.
class VornNls : public Nls {
public:
    static constexpr unsigned int messageCount = 71;

    VornNls(LanguageCode language);
    ~VornNls() override;

    std::string getMsg(unsigned int id) override;

    // The text of id in the language of the global instance, formatted with the further arguments.
    // Makes an English global instance when there is none.
    static std::string msg(unsigned int id, ...);

    // The global instance; the programs set it to their language at start and clear it at the end.
    static GlobalPointer<Pointer<Nls>> pNls;

private:
    static const char messages[languageCount][messageCount][entrySize];
};

} // namespace vorn

#pragma once

#include <string>

#include "vorn/core/GlobalPointer.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/core/Nls.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"

namespace zel_client {

// The numbered texts of the client library in English, German and Dutch: its fault messages and the
// display names of protocols, feedback lines and programming tracks. Unrelated to ZelService's
// catalogue of the same name.
class ZelNls : public vorn::Nls {
public:
    enum MessageId : unsigned int {
        FUNCTIONGROUP_NOT_SUPPORTED = 0,
        INVALID_SYSTEM_ID = 1,
        INVALID_PROTOCOL = 2,
        XML_ATTRIBUTE_MISSING = 3,
        XML_ELEMENT_MISSING = 4,
        SERVICE_REPORTS = 5,
        COMMUNICATION_ERROR = 6,
        RESPONSE_TIMEOUT = 7,
        INVALID_FUNCTION_ID = 8,
        INVALID_SPEED = 9,
        INVALID_SPEEDBASE = 10,
        PROTOCOL_M1 = 11,
        PROTOCOL_M2 = 12,
        PROTOCOL_M3 = 13,
        PROTOCOL_M4 = 14,
        PROTOCOL_M5 = 15,
        PROTOCOL_D0 = 16,
        PROTOCOL_D1 = 17,
        PROTOCOL_D2 = 18,
        PROTOCOL_D3 = 19,
        PROTOCOL_D4 = 20,
        PROTOCOL_X0 = 21,
        INVALID_FEEDBACKBUS = 22,
        LINE_LEFT = 23,
        LINE_MIDDLE = 24,
        LINE_RIGHT = 25,
        INVALID_ADDRESS = 26,
        MAIN_TRACK = 27,
        PROGRAMMING_TRACK = 28
    };

    static constexpr unsigned int messageCount = 29;

    // [language index][message number], each entry a NUL-terminated ISO-8859-1 format.
    static const char messages[languageCount][messageCount][entrySize];

    explicit ZelNls(vorn::LanguageCode code);
    ~ZelNls() override;

    std::string getMsg(unsigned int id) override;

    // The message of the process-wide catalogue, formatted; makes an English catalogue when none is set.
    static std::string msg(unsigned int id, ...);

    // The process-wide catalogue: a program sets it to its language before it uses the library; left
    // unset, the first message made on any thread creates the English one.
    static vorn::GlobalPointer<vorn::Pointer<vorn::Nls>> pNls;

private:
    static vorn::Logger logger;
};

} // namespace zel_client

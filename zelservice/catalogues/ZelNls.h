#pragma once

#include <string>

#include "vorn/core/GlobalPointer.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/core/Nls.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"

// The numbered messages of ZelService in English, German and Dutch. Peers know a message by its
// number (ZelSuite waits for 1 and 11 on the console), so numbers never move; wording may.
class ZelNls : public vorn::Nls {
public:
    enum MessageId : unsigned int {
        SERVICE_BANNER = 0,
        SERVICE_READY = 1,
        SERVICE_STOPPED = 2,
        CONFIGFILE_OPEN_ERROR = 3,
        NO_CONFIGDATA = 4,
        NO_OBJECT_FOR_COMMAND = 5,
        SERVICE_NOT_STARTED = 6,
        CONFIGFILE_READ_ERROR = 7,
        CONFIGFILE_ERROR = 8,
        VELMORA_READY = 9,
        VELMORA_STOPPED = 10,
        SERVER_STARTED = 11,
        SERVER_STARTED_BOUND = 12,
        SERVER_STOPPED = 13,
        SERVER_ERROR = 14,
        CLIENT_CONNECTED = 15,
        CLIENT_DISCONNECTED = 16,
        CLIENT_CONNECTION_ERROR = 17,
        COMMAND_NOT_SUPPORTED = 18,
        OBJECT_NOT_SUPPORTED = 19,
        SYSTEM_ID_INVALID = 20,
        NO_MATCHING_SYSTEM = 21,
        COMMAND_NOT_SUCCESSFUL = 22,
        SHUTDOWN_NOT_POSSIBLE = 23,
        RESTART_NOT_POSSIBLE = 24,
        ADDRESS_INVALID = 25,
        SPEED_INVALID = 26,
        PROTOCOL_INVALID = 27,
        SPEEDBASE_INVALID = 28,
        POWER_OFF = 29,
        PORT_MISSING = 30,
        LEVEL_MISSING = 31,
        DECODERSTATES_LOAD_ERROR = 32,
        XML_PARSE_ERROR = 33,
        DECODERS_TAG_MISSING = 34,
        DECODERSTATES_SAVE_ERROR = 35,
        CONFIGFILE_WRITE_ERROR = 36,
        DECODERFILE_OPEN_ERROR = 37,
        DECODERFILE_WRITE_ERROR = 38,
        PROTOCOL_NOT_SUPPORTED = 39,
        USB_DRIVER_REQUEST_ERROR = 40,
        FIRMWARE_EMERGENCY_MODE = 41,
        PORT_INVALID = 42,
        VELMORA_START_FAILED = 43,
        VELMORA_STOP_FAILED = 44,
        FIRMWARE_ERROR = 45,
        PORTTYPE_INVALID = 46,
        HSI88_READY = 47,
        HSI88_STOPPED = 48,
        HSI88_START_FAILED = 49,
        HSI88_STOP_FAILED = 50,
        HSI88_DATA_INVALID = 51,
        HSI88_INIT_ERROR = 52,
        FEEDBACKBUS_INVALID = 53,
        UNUSED_54 = 54,
        UNUSED_55 = 55,
        TRACK_PORT_INVALID = 56,
        IN_PROGRAMMING_MODE = 57,
        NOT_IN_PROGRAMMING_MODE = 58,
        CV_ADDRESS_INVALID = 59,
        CV_VALUE_INVALID = 60,
        QUENOR_ID_INVALID = 61,
        DECODER_FUNCTION_INVALID = 62,
        UNUSED_63 = 63,
        VELMORA_INACTIVE = 64,
        HSI88_INACTIVE = 65,
        DECODERFILE_KEPT = 66,
        DECODERFILE_KEEP_ERROR = 67,
        DECODERFILE_NOT_REPLACED = 68
    };

    static constexpr unsigned int messageCount = 69;

    // [language index][message number], each entry a NUL-terminated ISO-8859-1 format.
    static const char messages[languageCount][messageCount][entrySize];

    explicit ZelNls(vorn::LanguageCode language);
    ~ZelNls() override;

    std::string getMsg(unsigned int id) override;

    // The message of the process-wide catalogue, formatted; makes an English catalogue when none is set.
    static std::string msg(unsigned int id, ...);

    // The process-wide catalogue: set at the service start in the configured language, cleared at its
    // stop; any thread may read it meanwhile.
    static vorn::GlobalPointer<vorn::Pointer<vorn::Nls>> pNls;

private:
    static vorn::Logger logger;
};

#pragma once

#include <string>

#include "vorn/core/GlobalPointer.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/core/Nls.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"

// The numbered messages of VandrelService in English, German and Dutch. ZelSuite knows some of them by
// number (1 "Service is ready."), so numbers never move; wording may.
class VandrelNls : public vorn::Nls {
public:
    enum MessageId : unsigned int {
        // Program name, version text, year (unsigned int).
        SERVICE_BANNER = 0,
        SERVICE_READY = 1,
        SERVICE_STOPPED = 2,
        CONFIGFILE_OPEN_ERROR = 3,
        NO_CONFIGDATA = 4,
        SERVICE_NOT_STARTED = 5,
        // No place holder in English, a %s in German and Dutch: always raised without a text.
        CONFIGFILE_READ_ERROR = 6,
        CONFIGFILE_ERROR = 7,
        // Host text, port (unsigned int).
        ZELSERVICE_CONNECTED = 8,
        ZELSERVICE_DISCONNECTED = 9,
        // Port path, driver version text.
        VANDREL_CONNECTED = 10,
        VANDREL_DISCONNECTED = 11,
        COMMUNICATION_PROBLEM = 12,
        NO_FG_POWER = 13,
        NO_FG_CONTROL = 14,
        NO_FG_SWITCH = 15,
        NO_FG_FEEDBACK = 16,
        BAUDRATE_INVALID = 17,
        // %lu: the caller passes unsigned long (64 bits here); a 32-bit argument would be undefined.
        BAUDRATE_IS = 18,
        // %lu: the caller passes unsigned long.
        BAUDRATE_CHANGED = 19,
        MAX_BELOW_MIN = 20,
        // Ends with a blank in every language.
        PORT_RANGE = 21,
        ERROR_TEXT = 22,
        COUNTER_NOT_SUPPORTED = 23,
        TIMER_NOT_SUPPORTED = 24,
        COLD_BOOT = 25,
        WARM_BOOT = 26,
        LEADING_CR_OFF = 27,
        LEADING_CR_ON = 28,
        ADDRESS_MISSING = 29,
        ADDRESS_INVALID = 30,
        // %lu: the caller passes unsigned long.
        LOCO_ADDRESS = 31,
        // Ends with a blank in English only, as does POWER_OFF.
        POWER_ON = 32,
        STOP_MODE_DISABLED = 33,
        STOP_MODE_ENABLED = 34,
        NO_HELP = 35,
        VALUE_SET_NOT_SUPPORTED = 36,
        SPEED_INVALID = 37,
        DIRECTION_INVALID = 38,
        // Function number (unsigned int).
        FUNCTION_INVALID = 39,
        FORWARDS = 40,
        REARWARDS = 41,
        POWER_OFF = 42,
        VALUE_NOT_SUPPORTED = 43,
        P50X_DISABLED = 44,
        VALUE_SET = 45,
        PARAMETER_INVALID = 46,
        POSITION_INVALID = 47,
        STATE_INVALID = 48,
        POWER_NOT_SWITCHABLE = 49,
        PARAMETER_MISSING = 50,
        OK = 51,
        CONFIGFILE_WRITE_ERROR = 52,
        EMULATOR_INVALID = 53,
        PROTOCOL_MAPPING_ERROR = 54,
        COMMAND_NOT_SUPPORTED = 55,
        RAILWARE_FIX_ACTIVE = 56
    };

    static constexpr unsigned int messageCount = 57;

    // [language index][message number], each entry a NUL-terminated ISO-8859-1 format.
    static const char messages[languageCount][messageCount][entrySize];

    explicit VandrelNls(vorn::LanguageCode code);
    ~VandrelNls() override;

    std::string getMsg(unsigned int id) override;

    // The message of the process-wide catalogue, formatted; makes an English catalogue when none is set.
    static std::string msg(unsigned int id, ...);

    // The process-wide catalogue: set at the service start in the configured language, cleared at its
    // stop; any thread may read it meanwhile.
    static vorn::GlobalPointer<vorn::Pointer<vorn::Nls>> pNls;

private:
    static vorn::Logger logger;
};

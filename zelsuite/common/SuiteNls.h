#pragma once

#include <string>

#include "vorn/core/GlobalPointer.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/core/Nls.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"

// The numbered texts that ZelSuite itself shows, in English, German and Dutch. Other parts of the
// program name a text by its number; callers hand outside text in as an argument ("%s" with c_str(),
// "%u" with uint32_t), never as the format.
class SuiteNls : public vorn::Nls {
public:
    static constexpr unsigned int messageCount = 147;

    enum MessageId : unsigned int {
        APPLICATION_TITLE = 0,
        APPLICATION_START_ERROR = 1,
        SUITE_TREE_ENTRY = 2,
        LOCAL_SYSTEMS = 3,
        VANDREL = 4,
        VANDREL_SERVICE_START_ERROR = 5,
        ZEL_SERVICE_START_ERROR = 6,
        TRAIN_CONTROL = 7,
        PROTOCOL = 8,
        ADDRESS = 9,
        FORWARDS = 10,
        REARWARDS = 11,
        TOGGLE = 12,
        EMERGENCY_STOP = 13,
        STOP = 14,
        GO = 15,
        APPLY = 17,
        APPLICATION_ERROR = 18,
        KEYBOARD = 19,
        ADDRESS_RANGE = 20,
        ACTIVE = 21,
        INACTIVE = 22,
        SHORT_CIRCUIT = 23,
        FEEDBACK_MONITOR = 25,
        BUS = 26,
        ERROR_TITLE = 27,
        ARE_YOU_SURE = 28,
        VANDREL_CLIENTS_CONNECTED = 29,
        UNKNOWN_SYSTEM = 30,
        VERSION = 31,
        SETTINGS = 32,
        PORT_TYPE = 33,
        PORT = 34,
        FEEDBACK_MODULS_PER_BUS = 35,
        MODULS_LEFT = 36,
        MODULS_MIDDLE = 37,
        MODULS_RIGHT = 38,
        MODULS_SUM = 39,
        DISCARD = 40,
        BASIC_SETTINGS = 41,
        MM_FORMAT = 42,
        DCC_FORMAT = 43,
        QUENOR = 44,
        SHORT_CIRCUIT_DETECTION = 45,
        REPEAT_CYCLE_DECREASE = 46,
        REPEAT_CYCLE_LIMIT = 47,
        MFD_AND_DIRECTION_IMPULS = 48,
        ONLY_NEW_FORMAT = 49,
        OLD_AND_NEW_FORMAT = 50,
        MM_FORMAT_LABEL = 51,
        NEW_FORMAT = 52,
        OLD_FORMAT = 53,
        SWITCH_DIRECTION_REVERSE = 54,
        QUENOR_CENTRAL_ID = 55,
        DRIVER = 56,
        PROTOCOL_LOCODECODER = 57,
        PROTOCOL_SWITCHDECODER = 58,
        EMULATOR_MODE = 59,
        ZEL_HOST = 60,
        DEFAULT_PROTOCOL = 61,
        ADDRESSES = 62,
        ADDRESSRANGES = 63,
        ADD = 64,
        REMOVE = 65,
        SELECTOR_PROTOCOL = 66,
        FROM = 67,
        UNTIL = 68,
        DATA_INTERRUPTION_DECREASE = 69,
        MFD_INTO_REPEAT_CYCLE = 70,
        NOT_CONNECTED = 72,
        PORT_TYPE_USB = 73,
        PORT_TYPE_SERIAL = 74,
        REPEAT_CYCLE_OFF = 75,
        REPEAT_CYCLE_ON = 76,
        REPEAT_CYCLE_DYNAMIC = 77,
        CONFIGFILE_OPEN_ERROR = 78,
        CONFIGFILE_READ_ERROR = 79,
        CONFIGFILE_ERROR = 80,
        CONFIGFILE_WRITE_ERROR = 81,
        INFO = 82,
        LANGUAGE = 83,
        LANGUAGE_BY_DEFAULT = 84,
        LANGUAGE_GERMAN = 85,
        LANGUAGE_ENGLISH = 86,
        SHOWN_KEYBOARD_ELEMENTS = 87,
        SHOWN_FEEDBACK_ELEMENTS = 88,
        CONNECTION = 89,
        ZEL_SERVICE = 90,
        START_ZEL_SERVICE_LOCAL = 91,
        SYSTEMS_AT_HOST = 92,
        HOST_EMPTY = 93,
        SETTINGS_APPLYING = 94,
        WINDOWS_VERSION_NOT_SUPPORTED = 97,
        INSTALL_VANDREL = 98,
        UNINSTALL_VANDREL = 99,
        VANDREL_INSTALLATION = 104,
        VANDREL_UNINSTALLATION = 105,
        INSTALLING_VANDREL_DRIVER = 106,
        UNINSTALLING_VANDREL_DRIVER = 107,
        INSTALL_VANDREL_QUESTION = 108,
        UNINSTALL_VANDREL_QUESTION = 109,
        VANDREL_ABOUT = 110,
        VANDREL_DRIVER_INSTALLED = 111,
        VANDREL_DRIVER_DEINSTALLED = 112,
        LANGUAGE_DUTCH = 113,
        LOCO_PROGRAMMER = 114,
        QUENOR_FINDER = 115,
        TRACK_PORT = 116,
        PROGRAMMING_MODE_ACTIVATED = 117,
        PROGRAMMING_MODE_DEACTIVATED = 118,
        CV_WRITTEN = 119,
        CV_READ_DONE = 120,
        END_PROGRAMMING = 121,
        CV = 122,
        CV_VALUE = 123,
        CV_READ = 124,
        CV_WRITE = 125,
        NEW_LOCO_ADDRESS = 126,
        CONFIRM_FUNCTION = 127,
        UID_RANGE_SCANNING = 128,
        UID_KNOWN = 129,
        UID = 130,
        SCANNING = 131,
        ADDRESS_WRITING = 132,
        UID_SCANNED = 133,
        ADDRESS_AT_UID_WRITTEN = 134,
        STOP_SCANNING = 135,
        SCANNING_RUNNING = 136,
        WRITING_CV = 137,
        PROGRAMMING_MODE_ACTIVATING = 138,
        PROGRAMMING_MODE_DEACTIVATING = 139,
        ACTIVATION_TITLE = 140,
        MAIN_TRACK_NOTE = 141,
        ACTIVATION_QUESTION = 142,
        ACTIVATION_BY_POWER_ON = 143,
        ACTIVATION_BY_LONG_TOGGLE = 144,
        OK = 145,
        CANCEL = 146,
    };

    explicit SuiteNls(vorn::LanguageCode language);
    ~SuiteNls() override;

    std::string getMsg(unsigned int id) override;

    // The text of id in the language of pSuiteNls, formatted with the further arguments; makes an
    // English catalogue when there is none yet.
    static std::string msg(unsigned int id, ...);

    // The program's catalogue: set by the program entry to the chosen language, null again at its end.
    static vorn::GlobalPointer<vorn::Pointer<vorn::Nls>> pSuiteNls;

    // ISO-8859-1, one fixed slot per language and id.
    static const char messages[languageCount][messageCount][entrySize];

private:
    static vorn::Logger logger;
};

#pragma once

// The kind of a data object; the digital systems dispatch a command by it.
enum DtoType : unsigned int {
    RESPONSE_DTO = 0,
    POWER_DTO = 1,
    LOCO_DTO = 2,
    DECODER_DTO = 3,
    EVENT_DTO = 4,
    SHORT_CIRCUIT_DTO = 5,
    VERSION_DTO = 6,
    SYSTEM_DTO = 7,
    SYSTEM_LIST_DTO = 8,
    LOCO_PROTOCOL_DTO = 9,
    DECODER_PROTOCOL_DTO = 10,
    SYSTEM_ERROR_DTO = 11,
    FEEDBACK_BUS_DTO = 12,
    FEEDBACK_DTO = 13,
    CONFIG_DTO = 14,
    RESTART_DTO = 15,
    PROGRAM_TRACK_DTO = 16,
    PROGRAM_PROTOCOL_DTO = 17,
    PROGRAM_MODE_DTO = 18,
    CV_REGISTER_DTO = 19,
    QUENOR_FINDER_DTO = 20
};

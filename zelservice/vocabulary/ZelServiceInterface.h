#pragma once

#include "vorn/core/Pointer.h"

class Dto;
class ResponseDto;
class ZelServiceListener;

// The service as its protocol handlers see it.
class ZelServiceInterface {
public:
    enum Command : unsigned int { SET = 1, QUERY = 2, SHUTDOWN = 3, RESTART = 4 };

    // What a data object is about; the service routes a request to a system by it. The values are
    // those of the system description.
    enum FunctionGroup : unsigned int {
        NONE = 0,    // the answer itself
        SERVICE = 1, // the service as a whole
        POWER = 2,
        CONTROL = 3, // locomotives
        SWITCH = 4,  // accessory decoders
        FEEDBACK = 5,
        PROGRAM = 6, // programming track
        NO_GROUP = 7 // events and errors, never routed
    };

    // Never returns null; failures are thrown. dto may be null.
    virtual vorn::Pointer<ResponseDto> execute(unsigned int systemId, Command command, vorn::Pointer<Dto> dto,
                                               bool fromSocket,
                                               vorn::Pointer<ZelServiceListener> listener) = 0;
    virtual void addListener(vorn::Pointer<ZelServiceListener> listener) = 0;
    virtual void removeListener(vorn::Pointer<ZelServiceListener> listener) = 0;

protected:
    // The service is never deleted through this interface.
    ~ZelServiceInterface() = default;
};

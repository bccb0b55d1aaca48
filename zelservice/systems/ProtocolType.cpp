/*
 * Throws a ZelException carrying message PROTOCOL_INVALID and no detail text.
 */
#include "zelservice/systems/ProtocolType.h"

#include "zelservice/vocabulary/ZelException.h"
#include "zelservice/vocabulary/ZelNls.h"

void throwUnknownProtocol() {
    throw ZelException(ZelNls::PROTOCOL_INVALID);
}

/*
 * Raises the unknown-protocol failure that the catalogue lookups throw.
 */
#include "zelservice/catalogues/ProtocolType.h"

#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"

void throwUnknownProtocol() {
    throw ZelException(ZelNls::PROTOCOL_INVALID);
}

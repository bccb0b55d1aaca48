// The programming track of the Velmora: programming mode, CV writes, the decoder finder, and the
// station's version. The track work is the scheduler's and the formats'; these handlers check,
// call and answer.
#include "zelservice/signal/Velmora.h"

#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/CvRegisterDto.h"
#include "zelservice/vocabulary/ProgramModeDto.h"
#include "zelservice/vocabulary/QuenorFinderDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/VersionDto.h"

namespace {

// The one programming track of the station.
const unsigned int programTrack = 0;

vorn::Pointer<unsigned int> number(unsigned int value) {
    return vorn::DynamicPointer<unsigned int>(new unsigned int(value));
}

} // namespace

vorn::Pointer<ProgramProtocol> Velmora::checkProgramming() {
    // The protocol is read apart from the mode: a power cut may end programming in between.
    vorn::Pointer<ProgramProtocol> protocol = signalManager->getProgramProtocol();
    if (signalManager->getProgramMode() == SignalManager::NO_PROGRAM_MODE || protocol.isNull()) {
        throw ZelException(ZelNls::NOT_IN_PROGRAMMING_MODE);
    }
    return protocol;
}

void Velmora::notifyServiceStopping() {
    cancelTrackWaits();
}

void Velmora::cancelTrackWaits() {
    vorn::Pointer<SignalManager> manager = getSignalManager();
    if (!manager.isNull()) {
        manager->cancelWaits();
    }
}

vorn::Pointer<ResponseDto> Velmora::handleCmdSetProgramMode(vorn::Pointer<ProgramModeDto> request) {
    checkStation();
    if (request->getMode() == SignalManager::NO_PROGRAM_MODE) {
        checkProgramming();
        signalManager->clearProgramMode();
    } else {
        checkNotProgramming();
        vorn::Pointer<unsigned int> track = request->getTrack();
        if (track.isNull() || *track != programTrack) {
            throw ZelException(ZelNls::TRACK_PORT_INVALID);
        }
        vorn::Pointer<ProgramProtocol> protocol = request->getProtocol();
        if (protocol.isNull()) {
            throw ZelException(ZelNls::PROTOCOL_INVALID);
        }
        vorn::Pointer<unsigned int> address = request->getAddress();
        if (address.isNull() || *address == 0 || *address > getMaxProgramAddress(protocol)) {
            throw ZelException(ZelNls::ADDRESS_INVALID);
        }
        // Programming takes the track: the clients see the power as off until it ends.
        if (signalManager->isPower()) {
            firePowerEvent(false);
        }
        signalManager->setProgramMode(protocol, *address,
                                      static_cast<SignalManager::ProgramModeEnum>(request->getMode()));
        if (!signalManager->isPower()) {
            // The format did not start programming (a mode it does not know, begun with the power
            // off). The scheduler must not keep the mode either: it would refuse the commands of a
            // station that is not programming.
            request->setMode(SignalManager::NO_PROGRAM_MODE);
            signalManager->clearProgramMode();
        }
    }
    vorn::Pointer<ResponseDto> response = vorn::DynamicPointer<ResponseDto>(new ResponseDto(request));
    response->setEventContentDto(request);
    return response;
}

vorn::Pointer<ResponseDto> Velmora::handleCmdQueryProgramMode(vorn::Pointer<ProgramModeDto> request) {
    checkActive();
    // A station that is gone programs nothing any more, whatever the scheduler was left with.
    const bool lost = stationLost;
    request->setMode(lost ? SignalManager::NO_PROGRAM_MODE : signalManager->getProgramMode());
    request->setAddress(number(lost ? 0 : signalManager->getProgramAddress()));
    request->setProtocol(lost ? vorn::Pointer<ProgramProtocol>() : signalManager->getProgramProtocol());
    request->setTrack(number(programTrack));
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(request));
}

vorn::Pointer<ResponseDto> Velmora::handleCmdSetCvRegister(vorn::Pointer<CvRegisterDto> request) {
    checkStation();
    vorn::Pointer<ProgramProtocol> protocol = checkProgramming();
    // The mfx format writes no CV: an answer of success would claim a write that never happened.
    if (protocol->getType() == MFX) {
        throw ZelException(ZelNls::PROTOCOL_INVALID);
    }
    unsigned int cv = request->getRegisterAddress();
    if (cv == 0 || cv > protocol->getMaxCvRegister()) {
        throw ZelException(ZelNls::CV_ADDRESS_INVALID);
    }
    if (request->getValue() > protocol->getMaxCvValue()) {
        throw ZelException(ZelNls::CV_VALUE_INVALID);
    }
    signalManager->writeCvRegister(cv, request->getValue());
    // Read after the write: a DCC write of CV 1 moves the decoder to a new address.
    request->setProgramAddress(number(signalManager->getProgramAddress()));
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(request));
}

vorn::Pointer<ResponseDto> Velmora::handleCmdSetQuenorFinder(vorn::Pointer<QuenorFinderDto> request) {
    checkStation();
    vorn::Pointer<ProgramProtocol> protocol = checkProgramming();
    if (protocol->getType() != MFX) {
        throw ZelException(ZelNls::PROTOCOL_INVALID);
    }
    if (request->getAddress() == 0 || request->getAddress() > getMaxProgramAddress(protocol)) {
        throw ZelException(ZelNls::ADDRESS_INVALID);
    }
    vorn::Pointer<unsigned int> function = request->getFunction();
    if (!function.isNull() && *function > protocol->getMaxFunctions()) {
        throw ZelException(ZelNls::DECODER_FUNCTION_INVALID);
    }
    signalManager->setQuenorFinder(request->getId(), request->getAddress(), function);
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(request));
}

vorn::Pointer<ResponseDto> Velmora::handleCmdQueryVersion(vorn::Pointer<VersionDto> /*request*/) {
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(getVersionDto()));
}

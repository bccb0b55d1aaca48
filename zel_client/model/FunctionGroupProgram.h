#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/model/FunctionGroup.h"
#include "zel_client/model/FunctionGroupProgramListener.h"
#include "zel_client/model/ProgramMode.h"
#include "zel_client/model/ProgramTrack.h"

namespace zel_client {

// A system's programming tracks: CV registers of the decoder in programming mode, the programming mode
// itself, the decoder finder (a scan over mfx decoder ids, one request each, that gives the decoder
// with a matching id an address), and the reports of short circuits on the programming track, of
// mode changes and of a scan's progress.
//
// Every request waits up to TIMEOUT for its answer, and the connection's other requests wait behind
// it. Threads: requests run on the calling thread, notifyFinderProgress too; events and a restart
// arrive on the connector's event dispatcher thread. The tracks and the kept mode may be read on any
// thread while events replace them; no lock but the listener set's is held while a listener runs.
class FunctionGroupProgram : public FunctionGroup,
                             public vorn::ListenerManager<FunctionGroupProgramListener> {
public:
    // Programming a decoder takes the track seconds.
    static const uint32_t TIMEOUT = 20000;

    // The kept mode starts as mode 0; then the tracks are read from the FunctionGroup element, whose
    // failures leave the constructor.
    FunctionGroupProgram(vorn::Pointer<DigitalSystem> digitalSystem,
                         vorn::Pointer<vorn::XmlElement> functionGroup);
    ~FunctionGroupProgram() override;

    // Reads the tracks of a FunctionGroup element anew (each ProgramTrack child, a later one replacing
    // an earlier one of the same id); on a failure the tracks read before stay. The kept mode is not
    // touched.
    void parse(vorn::Pointer<vorn::XmlElement> functionGroup);

    // The value of a CV register of the decoder in programming mode.
    unsigned int readCvRegister(unsigned int registerAddress);
    // Writes a CV register; when the service reports where the decoder is now, the kept mode takes
    // that address (no listener is told).
    void writeCvRegister(unsigned int registerAddress, unsigned int value);
    // Asks for the programming mode; the mode the service confirms becomes the kept one and is
    // returned. No listener is told: they hear the service's event.
    vorn::Pointer<ProgramMode> setProgramMode(unsigned int track, std::string protocolId,
                                              unsigned int address, ProgramMode::ProgramModeEnum mode);
    // Ends the programming mode, as setProgramMode with mode 0.
    vorn::Pointer<ProgramMode> clearProgramMode();

    // The decoder finder: one request per decoder id from firstUid to lastUid, both included, upwards
    // or downwards, each reported to the listeners once answered. The last request, and every id that
    // is a multiple of 128, carries the function to switch on. A cancel makes the next id the last; a
    // failed request ends the scan with its exception, that id unreported.
    void findQuenor(unsigned int address, unsigned int function, uint32_t firstUid, uint32_t lastUid);
    // One request of the decoder finder; a null function leaves Function out.
    void sendQuenorFinder(uint32_t uid, unsigned int address, vorn::Pointer<unsigned int> function);
    // Makes the running scan end after its next request; any thread. A scan that starts later clears it.
    void cancelQuenor();

    // Whether one of the tracks has the decoder finder.
    bool isQuenorFinderSupported();
    // The kept mode object itself.
    vorn::Pointer<ProgramMode> getProgramMode();
    // The tracks in the order of their ids; an array of size 0 when there are none.
    vorn::Pointer<vorn::Pointer<ProgramTrack>> getProgramTracks();

    // Routed here by the system.
    void notifyShortCircuit(vorn::Pointer<vorn::XmlElement> shortCircuit);
    // The element becomes the kept mode, then the listeners hear of it.
    void notifyProgramModeEvent(vorn::Pointer<vorn::XmlElement> programMode);
    // The system has restarted: the kept mode becomes a new one of mode 0; nobody is told.
    void notifyRestart();

private:
    // Sends the mode, keeps the one the answer carries and returns it.
    vorn::Pointer<ProgramMode> requestProgramMode(ProgramMode& mode);
    void keepProgramMode(vorn::Pointer<ProgramMode> mode);

    // Guards the tracks, the finder flag and the kept mode pointer; held only to read or swap them.
    std::mutex stateLock;
    std::map<uint32_t, vorn::Pointer<ProgramTrack>> tracks;
    bool quenorFinderSupported = false;
    vorn::Pointer<ProgramMode> programMode;

    std::atomic<bool> cancelled{false};
};

} // namespace zel_client

/*
 * Holds a system's programming tracks and programming mode, and runs CV register requests and the
 * decoder finder. Each request is a Query or Set around one content element, built by the request
 * helper and sent with TIMEOUT. The kept mode pointer is replaced only through keepProgramMode,
 * from a confirmed answer, an event or a restart; the tracks are replaced only by parse.
 * cancelQuenor only sets an atomic flag that the scan's loop reads on each pass.
 */
#include "zel_client/model/FunctionGroupProgram.h"

#include <utility>

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlIterator.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::Pointer;
using vorn::XmlElement;

namespace {

// A request of the group: the command with one content element.
Pointer<XmlElement> request(const std::string& command, Pointer<XmlElement> content) {
    Pointer<XmlElement> element = vorn::DynamicPointer<XmlElement>(new XmlElement(command));
    element->addElement(content);
    return element;
}

Pointer<XmlElement> cvRegister(unsigned int registerAddress) {
    Pointer<XmlElement> element = vorn::DynamicPointer<XmlElement>(new XmlElement("CvRegister"));
    // The register address is an attribute; a Set adds the value as the element's text, a Query
    // sends none.
    element->addAttribute("RegisterAddress", vorn::DataConverter::toStr(registerAddress));
    return element;
}

} // namespace

FunctionGroupProgram::FunctionGroupProgram(Pointer<DigitalSystem> digitalSystem,
                                           Pointer<XmlElement> functionGroup)
    : FunctionGroup(digitalSystem),
      programMode(vorn::DynamicPointer<ProgramMode>(new ProgramMode(ProgramMode::NO_PROGRAM_MODE))) {
    // programMode is set in the initializer list, so it is mode 0, never null, before parse runs.
    parse(functionGroup);
}

FunctionGroupProgram::~FunctionGroupProgram() = default;

void FunctionGroupProgram::parse(Pointer<XmlElement> functionGroup) {
    // Tracks gather in a local map and are swapped in under the lock, so a child that fails to
    // parse leaves the old tracks and finder flag as they were.
    std::map<uint32_t, Pointer<ProgramTrack>> read;
    bool finder = false;
    vorn::XmlElementIterator children = functionGroup->getElementIterator("ProgramTrack");
    while (children.hasMore()) {
        Pointer<ProgramTrack> track = vorn::DynamicPointer<ProgramTrack>(new ProgramTrack(children.next()));
        read[track->getId()] = track;
        finder = finder || track->isQuenorFinder();
    }
    std::lock_guard<std::mutex> lock(stateLock);
    // The old tracks end up in read, which is destroyed after the lock_guard, so they are released
    // outside the lock.
    tracks.swap(read);
    quenorFinderSupported = finder;
}

// ---- requests ----

unsigned int FunctionGroupProgram::readCvRegister(unsigned int registerAddress) {
    Pointer<XmlElement> reply = sendXml(request("Query", cvRegister(registerAddress)), TIMEOUT);
    return vorn::DataConverter::toUnsignedInt(
        ZelXmlReader::requireElement(reply, "CvRegister")->getFirstValue());
}

void FunctionGroupProgram::writeCvRegister(unsigned int registerAddress, unsigned int value) {
    Pointer<XmlElement> content = cvRegister(registerAddress);
    content->addValue(vorn::DataConverter::toStr(value));
    Pointer<XmlElement> reply = sendXml(request("Set", content), TIMEOUT);
    Pointer<vorn::XmlAttribute> moved =
        ZelXmlReader::requireElement(reply, "CvRegister")->getAttribute("ProgramAddress");
    if (!moved.isNull()) {
        const uint32_t address = vorn::DataConverter::toUnsignedInt(moved->getValue());
        getProgramMode()->setAddress(address);
    }
}

Pointer<ProgramMode> FunctionGroupProgram::setProgramMode(unsigned int track, std::string protocolId,
                                                          unsigned int address,
                                                          ProgramMode::ProgramModeEnum mode) {
    ProgramMode asked(track, std::move(protocolId), address, mode);
    return requestProgramMode(asked);
}

Pointer<ProgramMode> FunctionGroupProgram::clearProgramMode() {
    ProgramMode off(ProgramMode::NO_PROGRAM_MODE);
    return requestProgramMode(off);
}

Pointer<ProgramMode> FunctionGroupProgram::requestProgramMode(ProgramMode& mode) {
    Pointer<XmlElement> reply = sendXml(request("Set", mode.toXml()), TIMEOUT);
    Pointer<ProgramMode> confirmed = vorn::DynamicPointer<ProgramMode>(
        new ProgramMode(ZelXmlReader::requireElement(reply, "ProgramMode")));
    // The kept mode is the one built from the answer, not the one asked for.
    keepProgramMode(confirmed);
    return confirmed;
}

void FunctionGroupProgram::findQuenor(unsigned int address, unsigned int function, uint32_t firstUid,
                                      uint32_t lastUid) {
    cancelled = false;
    // The direction follows from the ends: firstUid 5 and lastUid 3 send 5, 4, 3; equal ends send
    // a single request.
    const bool upwards = lastUid >= firstUid;
    // The scan stops at lastUid itself, so it never steps past either end of the range.
    for (uint32_t uid = firstUid;; uid = upwards ? uid + 1 : uid - 1) {
        const bool last = uid == lastUid || cancelled;
        Pointer<unsigned int> withFunction;
        // Example: scanning 120 to 300 attaches the function at 128, 256 and 300, the last id.
        if (last || uid % 128 == 0) {
            withFunction = vorn::DynamicPointer<unsigned int>(new unsigned int(function));
        }
        sendQuenorFinder(uid, address, withFunction);
        notifyListeners(
            [uid](FunctionGroupProgramListener& listener) { listener.notifyFinderProgress(uid); });
        if (last) {
            return;
        }
    }
}

void FunctionGroupProgram::sendQuenorFinder(uint32_t uid, unsigned int address,
                                            Pointer<unsigned int> function) {
    Pointer<XmlElement> content = vorn::DynamicPointer<XmlElement>(new XmlElement("QuenorFinder"));
    content->addAttribute("Id", vorn::DataConverter::toStr(uid));
    content->addAttribute("Address", vorn::DataConverter::toStr(address));
    if (!function.isNull()) {
        content->addAttribute("Function", vorn::DataConverter::toStr(*function));
    }
    sendXml(request("Set", content), TIMEOUT);
}

void FunctionGroupProgram::cancelQuenor() {
    // Atomic, so a call from another thread is seen at the loop's next check.
    cancelled = true;
}

// ---- state ----

bool FunctionGroupProgram::isQuenorFinderSupported() {
    std::lock_guard<std::mutex> lock(stateLock);
    return quenorFinderSupported;
}

Pointer<ProgramMode> FunctionGroupProgram::getProgramMode() {
    std::lock_guard<std::mutex> lock(stateLock);
    return programMode;
}

Pointer<Pointer<ProgramTrack>> FunctionGroupProgram::getProgramTracks() {
    std::lock_guard<std::mutex> lock(stateLock);
    return vorn::DataConverter::mapValuesToArray(tracks);
}

void FunctionGroupProgram::keepProgramMode(Pointer<ProgramMode> mode) {
    std::lock_guard<std::mutex> lock(stateLock);
    programMode = mode;
}

// ---- events ----

void FunctionGroupProgram::notifyShortCircuit(Pointer<XmlElement> shortCircuit) {
    const bool on = vorn::DataConverter::toBool(shortCircuit->getFirstValue());
    // Goes straight to the listeners; no short circuit state is kept.
    notifyListeners([on](FunctionGroupProgramListener& listener) { listener.notifyProgramShortCircuit(on); });
}

void FunctionGroupProgram::notifyProgramModeEvent(Pointer<XmlElement> element) {
    Pointer<ProgramMode> mode = vorn::DynamicPointer<ProgramMode>(new ProgramMode(element));
    // Kept before listeners are told, so one calling getProgramMode sees the new mode.
    keepProgramMode(mode);
    notifyListeners(
        [&mode](FunctionGroupProgramListener& listener) { listener.notifyProgramModeChanged(mode); });
}

void FunctionGroupProgram::notifyRestart() {
    // A new object is kept rather than the old one reset, so holders of the old mode keep its
    // values.
    keepProgramMode(vorn::DynamicPointer<ProgramMode>(new ProgramMode(ProgramMode::NO_PROGRAM_MODE)));
}

} // namespace zel_client

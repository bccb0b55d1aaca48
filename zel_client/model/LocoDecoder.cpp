/*
 * Mirrors one locomotive's state on the service: speed step, direction, emergency stop, toggle
 * impulse and function values. Setters other than setProtocol only compare with the kept state and
 * send a Set; they never write the state themselves. Every answer and every Loco event goes
 * through parseLocoData, which writes each part under stateLock through storeSpeed, storeFlag and
 * storeFunction, then tells listeners after releasing it, only for parts that changed. A whole
 * state (a query's answer or a reset) sets every missing part to rest; a partial one (a Set's
 * answer or an event) touches only the parts present.
 */
#include "zel_client/model/LocoDecoder.h"

#include <optional>
#include <utility>

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelInvalidFunctionIdException.h"
#include "zel_client/errors/ZelInvalidSpeedBaseException.h"
#include "zel_client/errors/ZelInvalidSpeedException.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::DataConverter;
using vorn::Pointer;
using vorn::XmlElement;

vorn::Logger LocoDecoder::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "LocoDecoder");

LocoDecoder::LocoDecoder(Pointer<FunctionGroupControl> controlGroup, Pointer<LocoProtocol> locoProtocol,
                         uint32_t locoAddress, bool anyProtocol)
    : group(controlGroup), address(locoAddress), multiProtocol(anyProtocol), protocol(locoProtocol) {
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // The rest state is set under the lock before the query, so the answer is compared with
        // rest and listeners hear each part that differs.
        init();
    }
    queryLocoData();
}

LocoDecoder::~LocoDecoder() = default;

Pointer<LocoDecoder> LocoDecoder::self() {
    return vorn::StaticPointer<LocoDecoder>(this);
}

void LocoDecoder::init() {
    speedStep = 0;
    direction = DIRECTION_NONE;
    emergencyStop = false;
    toggleImpulse = false;
    // One entry per function of the protocol, all 0: a protocol of 29 functions allows ids 0 to
    // 28.
    functions.assign(protocol->getMaxFunctions(), 0);
}

// ---- state ----

uint32_t LocoDecoder::getAddress() {
    return address;
}

Pointer<LocoProtocol> LocoDecoder::getProtocol() {
    std::lock_guard<std::mutex> lock(stateLock);
    return protocol;
}

bool LocoDecoder::isMultiProtocol() {
    return multiProtocol;
}

uint32_t LocoDecoder::getSpeedStep() {
    std::lock_guard<std::mutex> lock(stateLock);
    return speedStep;
}

LocoDecoder::LocoDirection LocoDecoder::getDirection() {
    std::lock_guard<std::mutex> lock(stateLock);
    return direction;
}

bool LocoDecoder::isEmergencyStop() {
    std::lock_guard<std::mutex> lock(stateLock);
    return emergencyStop;
}

bool LocoDecoder::isToggleImpulse() {
    std::lock_guard<std::mutex> lock(stateLock);
    return toggleImpulse;
}

uint32_t LocoDecoder::getFunction(uint32_t functionId) {
    std::lock_guard<std::mutex> lock(stateLock);
    checkFunctionId(functionId);
    return functions[functionId];
}

void LocoDecoder::checkFunctionId(uint32_t functionId) {
    // Every caller holds stateLock, since setProtocol may replace the table at any time.
    if (functionId >= functions.size()) {
        throw ZelInvalidFunctionIdException(functionId);
    }
}

void LocoDecoder::checkSpeedBase(uint32_t base) {
    // Only the protocol's own highest step is accepted as a base: a Speed of base 14 for a
    // protocol of 126 steps throws rather than being scaled.
    if (base != protocol->getMaxSpeedStep()) {
        throw ZelInvalidSpeedBaseException(base);
    }
}

// ---- setters ----

void LocoDecoder::setSpeedStep(uint32_t step) {
    // In halt mode the call is dropped before any check, so even a step out of range does not
    // throw.
    if (group->isHaltModus()) {
        return;
    }
    LocoDirection current;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // An unchanged step sends nothing, so the range check applies only to new values.
        if (step == speedStep) {
            return;
        }
        if (step > protocol->getMaxSpeedStep()) {
            throw ZelInvalidSpeedException(step);
        }
        // The kept direction goes along in the same Set as the new step.
        current = direction;
    }
    // Sent outside the lock; the kept step changes only when the answer returns through
    // parseLocoData.
    sendSpeedStep(step, current);
}

void LocoDecoder::setDirection(LocoDirection newDirection) {
    uint32_t current;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        if (newDirection == direction) {
            return;
        }
        // Not blocked by halt mode; the kept step is sent again with the new direction.
        current = speedStep;
    }
    sendSpeedStep(current, newDirection);
}

void LocoDecoder::setFunction(uint32_t functionId, uint32_t value) {
    {
        std::lock_guard<std::mutex> lock(stateLock);
        checkFunctionId(functionId);
        if (functions[functionId] == value) {
            return;
        }
    }
    sendFunction(functionId, value);
}

void LocoDecoder::setToggleImpulse(bool on) {
    if (on == isToggleImpulse()) {
        return;
    }
    sendToggleImpulse(on);
}

void LocoDecoder::setEmergencyStop(bool on) {
    if (on == isEmergencyStop()) {
        return;
    }
    sendEmergencyStop(on);
}

void LocoDecoder::setProtocol(Pointer<LocoProtocol> newProtocol) {
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Protocol and state change in one locked step, so no reader sees the new protocol with
        // the old function table. Nothing is sent to the service.
        protocol = newProtocol;
        init();
    }
    Pointer<LocoDecoder> decoder = self();
    // Listeners hear only of the protocol; the reset of speed, flags and functions is not told
    // part by part.
    notifyListeners(
        [&](LocoDecoderListener& listener) { listener.notifyProtocolChanged(decoder, newProtocol); });
}

// ---- requests ----

Pointer<XmlElement> LocoDecoder::createLocoXmlElement() {
    Pointer<XmlElement> loco = vorn::DynamicPointer<XmlElement>(new XmlElement("Loco"));
    loco->addAttribute("Address", DataConverter::toStr(address));
    loco->addAttribute("Protocol", getProtocol()->getId());
    if (multiProtocol) {
        loco->addAttribute("MultiProtocol", "1");
    }
    return loco;
}

std::string LocoDecoder::createDirectionXml(LocoDirection value) {
    switch (value) {
    case DIRECTION_FORWARDS:
        return "forwards";
    case DIRECTION_REARWARDS:
        return "rearwards";
    default:
        // DIRECTION_NONE gives an empty text, and addSpeed then leaves the Direction attribute
        // out.
        return "";
    }
}

Pointer<XmlElement> LocoDecoder::createSetRequest(Pointer<XmlElement>& loco) {
    Pointer<XmlElement> request = vorn::DynamicPointer<XmlElement>(new XmlElement("Set"));
    // The caller's loco is replaced by the element just added, so the caller fills it in inside
    // the built request.
    loco = createLocoXmlElement();
    request->addElement(loco);
    return request;
}

namespace {

void addSpeed(Pointer<XmlElement> loco, uint32_t step, const std::string& direction) {
    Pointer<XmlElement> speed = loco->addElement("Speed");
    if (!direction.empty()) {
        speed->addAttribute("Direction", direction);
    }
    speed->addValue(DataConverter::toStr(step));
}

void addFlag(Pointer<XmlElement> loco, const char* name, bool on) {
    loco->addElement(name)->addValue(on ? "1" : "0");
}

void addFunction(Pointer<XmlElement> loco, uint32_t functionId, uint32_t value) {
    Pointer<XmlElement> function = loco->addElement("Function");
    function->addAttribute("Id", DataConverter::toStr(functionId));
    function->addValue(DataConverter::toStr(value));
}

} // namespace

void LocoDecoder::queryLocoData() {
    Pointer<XmlElement> request = vorn::DynamicPointer<XmlElement>(new XmlElement("Query"));
    request->addElement(createLocoXmlElement());
    // Sent through the group rather than sendXml: a query's answer may lack Loco, and it is parsed
    // as a whole state.
    Pointer<XmlElement> reply = group->sendXml(request);
    Pointer<XmlElement> loco = reply->getElement("Loco");
    if (loco.isNull()) {
        // The service does not know the locomotive: it is at rest, and the service learns that.
        parseLocoData(vorn::DynamicPointer<XmlElement>(new XmlElement("Loco")), true);
        // The kept state is now at rest, and the service is sent all of it; that answer is parsed
        // as a partial state.
        sendLocoData();
        return;
    }
    parseLocoData(loco, true);
}

void LocoDecoder::sendSpeedStep(uint32_t step, LocoDirection value) {
    Pointer<XmlElement> loco;
    Pointer<XmlElement> request = createSetRequest(loco);
    addSpeed(loco, step, createDirectionXml(value));
    sendXml(request);
}

void LocoDecoder::sendFunction(uint32_t functionId, uint32_t value) {
    Pointer<XmlElement> loco;
    Pointer<XmlElement> request = createSetRequest(loco);
    addFunction(loco, functionId, value);
    sendXml(request);
}

void LocoDecoder::sendToggleImpulse(bool on) {
    Pointer<XmlElement> loco;
    Pointer<XmlElement> request = createSetRequest(loco);
    addFlag(loco, "ToggleImpulse", on);
    sendXml(request);
}

void LocoDecoder::sendEmergencyStop(bool on) {
    Pointer<XmlElement> loco;
    Pointer<XmlElement> request = createSetRequest(loco);
    addFlag(loco, "EmergencyStop", on);
    sendXml(request);
}

void LocoDecoder::sendLocoData() {
    Pointer<XmlElement> loco;
    Pointer<XmlElement> request = createSetRequest(loco);
    uint32_t step;
    LocoDirection value;
    bool stop;
    bool impulse;
    std::vector<uint32_t> table;
    {
        // Copied under the lock and sent after it, so the Set carries one consistent snapshot.
        std::lock_guard<std::mutex> lock(stateLock);
        step = speedStep;
        value = direction;
        stop = emergencyStop;
        impulse = toggleImpulse;
        table = functions;
    }
    addSpeed(loco, step, createDirectionXml(value));
    addFlag(loco, "EmergencyStop", stop);
    addFlag(loco, "ToggleImpulse", impulse);
    // Every function is sent, zeros included: a table of 16 gives 16 Function elements.
    for (uint32_t functionId = 0; functionId < table.size(); ++functionId) {
        addFunction(loco, functionId, table[functionId]);
    }
    sendXml(request);
}

void LocoDecoder::sendXml(Pointer<XmlElement> request) {
    Pointer<XmlElement> reply = group->sendXml(request);
    // A Set's answer is partial: parts it leaves out keep their kept values.
    parseLocoData(ZelXmlReader::requireElement(reply, "Loco"), false);
}

// ---- replies and events ----

void LocoDecoder::notifyLocoEvent(Pointer<XmlElement> loco) {
    // Events are partial, like Set answers.
    parseLocoData(loco, false);
}

void LocoDecoder::notifyRestart() {
    try {
        queryLocoData();
    } catch (const ZelServiceException&) {
        // The service refuses the locomotive now: nothing of the old state holds.
        parseLocoData(vorn::DynamicPointer<XmlElement>(new XmlElement("Loco")), true);
    }
}

void LocoDecoder::parseLocoData(Pointer<XmlElement> loco, bool whole) {
    Pointer<XmlElement> speed = loco->getElement("Speed");
    if (!speed.isNull()) {
        parseSpeed(speed, whole);
    } else if (whole) {
        // A whole state without Speed means step 0 and no direction; no base is passed, so none is
        // checked.
        storeSpeed(0, DIRECTION_NONE, true, std::nullopt);
    }
    Pointer<XmlElement> stop = loco->getElement("EmergencyStop");
    if (!stop.isNull() || whole) {
        // Absent in a whole state counts as off; present, the element's value decides.
        const bool on = !stop.isNull() && DataConverter::toBool(stop->getFirstValue());
        // storeFlag compares and writes the named member in one locked step and reports whether it
        // changed.
        if (storeFlag(&LocoDecoder::emergencyStop, on)) {
            Pointer<LocoDecoder> decoder = self();
            notifyListeners(
                [&](LocoDecoderListener& listener) { listener.notifyEmergencyStopChanged(decoder, on); });
        }
    }
    Pointer<XmlElement> impulse = loco->getElement("ToggleImpulse");
    if (!impulse.isNull() || whole) {
        const bool on = !impulse.isNull() && DataConverter::toBool(impulse->getFirstValue());
        if (storeFlag(&LocoDecoder::toggleImpulse, on)) {
            Pointer<LocoDecoder> decoder = self();
            notifyListeners(
                [&](LocoDecoderListener& listener) { listener.notifyToggleImpulseChanged(decoder, on); });
        }
    }
    std::vector<bool> reported;
    vorn::XmlElementIterator functionElements = loco->getElementIterator("Function");
    while (functionElements.hasMore()) {
        // parseFunction throws for an id outside the table; the Functions after it are not read
        // and, in a whole state, none is reset.
        const uint32_t functionId = parseFunction(functionElements.next());
        if (functionId >= reported.size()) {
            // reported grows to the highest id seen: ids 0 and 5 give a size of 6 with only those
            // two marked.
            reported.resize(functionId + 1, false);
        }
        reported[functionId] = true;
    }
    if (whole) {
        // Functions a whole state leaves out go to 0: with 8 functions and only id 2 reported, ids
        // 0, 1 and 3 to 7 are cleared.
        const uint32_t count = getProtocol()->getMaxFunctions();
        for (uint32_t functionId = 0; functionId < count; ++functionId) {
            if (functionId >= reported.size() || !reported[functionId]) {
                storeFunction(functionId, 0);
            }
        }
    }
}

void LocoDecoder::parseSpeed(Pointer<XmlElement> speed, bool whole) {
    // Base is required and checked first, so a Speed of another base throws and the rest of the
    // Loco element is not read.
    const uint32_t base = DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(speed, "Base"));
    {
        std::lock_guard<std::mutex> lock(stateLock);
        checkSpeedBase(base);
    }
    const uint32_t step = DataConverter::toUnsignedInt(speed->getFirstValue());
    Pointer<vorn::XmlAttribute> directionAttribute = speed->getAttribute("Direction");
    LocoDirection newDirection = DIRECTION_NONE;
    if (!directionAttribute.isNull()) {
        const std::string text = directionAttribute->getValue();
        // Any other text counts as no direction.
        newDirection = text == "forwards" ? DIRECTION_FORWARDS
                                          : (text == "rearwards" ? DIRECTION_REARWARDS : DIRECTION_NONE);
    }
    // A whole state without a direction has none; a change without one keeps it.
    storeSpeed(step, newDirection, whole || !directionAttribute.isNull(), base);
}

void LocoDecoder::storeSpeed(uint32_t step, LocoDirection newDirection, bool withDirection,
                             std::optional<uint32_t> base) {
    uint32_t toldStep;
    LocoDirection toldDirection;
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Again: another thread may have switched the protocol since.
        if (base) {
            checkSpeedBase(*base);
        }
        const uint32_t oldStep = speedStep;
        const LocoDirection oldDirection = direction;
        speedStep = step;
        // Without a direction the kept one stays: step 10 after 5 forwards gives 10 forwards.
        if (withDirection) {
            direction = newDirection;
        }
        toldStep = speedStep;
        toldDirection = direction;
        // One report for step and direction together, with the values as stored.
        changed = toldStep != oldStep || toldDirection != oldDirection;
    }
    // Listeners run outside stateLock, so one may call the decoder's getters without a deadlock.
    if (changed) {
        Pointer<LocoDecoder> decoder = self();
        notifyListeners([&](LocoDecoderListener& listener) {
            listener.notifySpeedChanged(decoder, toldStep, toldDirection);
        });
    }
}

bool LocoDecoder::storeFlag(bool LocoDecoder::*flag, bool on) {
    std::lock_guard<std::mutex> lock(stateLock);
    const bool changed = this->*flag != on;
    this->*flag = on;
    return changed;
}

uint32_t LocoDecoder::parseFunction(Pointer<XmlElement> function) {
    const uint32_t functionId = DataConverter::toUnsignedInt(ZelXmlReader::requireAttribute(function, "Id"));
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Checked before the value is read, so a bad id throws before anything changes.
        checkFunctionId(functionId);
    }
    storeFunction(functionId, DataConverter::toUnsignedInt(function->getFirstValue()));
    // The id goes back to parseLocoData to mark it reported.
    return functionId;
}

void LocoDecoder::storeFunction(uint32_t functionId, uint32_t value) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Again: the table may have been replaced since.
        checkFunctionId(functionId);
        changed = functions[functionId] != value;
        functions[functionId] = value;
    }
    if (changed) {
        Pointer<LocoDecoder> decoder = self();
        notifyListeners([&](LocoDecoderListener& listener) {
            listener.notifyFunctionChanged(decoder, functionId, value);
        });
    }
}

} // namespace zel_client

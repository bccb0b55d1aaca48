/*
 * Keeps a system's track power state and reports its changes. Queries and switches both go through
 * requestPower, which hands the reply's Power element to parsePower. Events enter parsePower too,
 * so replies and events share one path into keepPower, the only writer of the state after
 * construction. Short circuits bypass the state and are told on every report.
 */
#include "zel_client/model/FunctionGroupPower.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

FunctionGroupPower::FunctionGroupPower(vorn::Pointer<DigitalSystem> digitalSystem,
                                       vorn::Pointer<vorn::XmlElement> /*element*/)
    : FunctionGroup(digitalSystem), power(false) {
    // power is false until this answer arrives, so an answer of on counts as a change.
    queryPower();
}

FunctionGroupPower::~FunctionGroupPower() = default;

bool FunctionGroupPower::isPower() {
    std::lock_guard<std::mutex> lock(stateLock);
    return power;
}

void FunctionGroupPower::setPower(bool on) {
    // Compared with the last reported state: if the service changed and no event has come yet, the
    // request is skipped.
    if (on == isPower()) {
        return;
    }
    sendPower(on);
}

void FunctionGroupPower::sendPower(bool on) {
    vorn::Pointer<vorn::XmlElement> request =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Set"));
    request->addElement("Power")->addValue(vorn::DataConverter::toStr(on, vorn::DataConverter::ONE_ZERO));
    requestPower(request);
}

void FunctionGroupPower::queryPower() {
    vorn::Pointer<vorn::XmlElement> request =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Query"));
    request->addElement("Power");
    requestPower(request);
}

void FunctionGroupPower::requestPower(vorn::Pointer<vorn::XmlElement> request) {
    vorn::Pointer<vorn::XmlElement> reply = getSystem()->sendXml(request);
    // The state becomes whatever the service answers, not the value asked for.
    parsePower(ZelXmlReader::requireElement(reply, "Power"));
}

void FunctionGroupPower::parsePower(vorn::Pointer<vorn::XmlElement> element) {
    keepPower(vorn::DataConverter::toBool(element->getFirstValue()));
}

void FunctionGroupPower::keepPower(bool on) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Compared and written in one locked step, so two threads reporting the same state cannot
        // both see a change.
        changed = on != power;
        power = on;
    }
    // Listeners run outside stateLock, so one may call isPower without a deadlock on the
    // non-recursive mutex.
    if (changed) {
        notifyListeners([on](FunctionGroupPowerListener& listener) { listener.notifyPowerChanged(on); });
    }
}

void FunctionGroupPower::parseShortCircuit(vorn::Pointer<vorn::XmlElement> element) {
    const bool on = vorn::DataConverter::toBool(element->getFirstValue());
    notifyListeners([on](FunctionGroupPowerListener& listener) { listener.notifyShortCircuit(on); });
}

void FunctionGroupPower::notifyPowerEvent(vorn::Pointer<vorn::XmlElement> element) {
    parsePower(element);
}

void FunctionGroupPower::notifyShortCircuit(vorn::Pointer<vorn::XmlElement> element) {
    parseShortCircuit(element);
}

void FunctionGroupPower::notifyRestart() {
    try {
        queryPower();
    } catch (const ZelServiceException&) {
        // Else the restart would end here, and the system's listeners would never hear of it.
        keepPower(false);
    }
}

} // namespace zel_client

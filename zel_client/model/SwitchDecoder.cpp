/*
 * Keeps the port and state one accessory decoder last reported, and turns its requests into XML
 * that the accessory group sends. Every request names the decoder by a Decoder element with
 * Address and Protocol. A Set adds the port, an optional Timeout and the state as text, while a
 * Query adds nothing. Set replies, query replies, routed events and a restart all end in
 * parseDecoderData. It updates the state under stateLock, releases the lock, and then tells the
 * listeners of a change.
 */
#include "zel_client/model/SwitchDecoder.h"

#include "vorn/text/DataConverter.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/ZelXmlReader.h"

namespace zel_client {

using vorn::DataConverter;
using vorn::Pointer;
using vorn::XmlElement;

vorn::Logger SwitchDecoder::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "SwitchDecoder");

SwitchDecoder::SwitchDecoder(Pointer<FunctionGroupSwitch> switchGroup,
                             Pointer<DecoderProtocol> decoderProtocol, uint32_t decoderAddress)
    : group(switchGroup), protocol(decoderProtocol), address(decoderAddress), portState(0), portKnown(false),
      lastPort(0) {
    // This runs inside the constructor, before any listener can have been added, so a state read
    // here is kept but heard by nobody.
    queryDecoderData();
}

SwitchDecoder::~SwitchDecoder() = default;

uint32_t SwitchDecoder::getAddress() {
    return address;
}

Pointer<DecoderProtocol> SwitchDecoder::getProtocol() {
    return protocol;
}

uint32_t SwitchDecoder::getPortState() {
    std::lock_guard<std::mutex> lock(stateLock);
    return portState;
}

Pointer<unsigned int> SwitchDecoder::getLastPort() {
    std::lock_guard<std::mutex> lock(stateLock);
    if (!portKnown) {
        return Pointer<unsigned int>();
    }
    // A fresh copy on each call, so the caller may keep or change it without touching lastPort.
    return vorn::DynamicPointer<unsigned int>(new unsigned int(lastPort));
}

// ---- requests ----

Pointer<XmlElement> SwitchDecoder::createDecoderXmlElement() {
    // Shared by Set and Query, so both name the decoder by the same two attributes.
    Pointer<XmlElement> element = vorn::DynamicPointer<XmlElement>(new XmlElement("Decoder"));
    element->addAttribute("Address", DataConverter::toStr(address));
    element->addAttribute("Protocol", protocol->getId());
    return element;
}

void SwitchDecoder::setPort(uint32_t port, uint32_t state, uint32_t timeout) {
    sendPort(port, state, timeout);
}

void SwitchDecoder::sendPort(uint32_t port, uint32_t state, uint32_t timeout) {
    Pointer<XmlElement> request = vorn::DynamicPointer<XmlElement>(new XmlElement("Set"));
    Pointer<XmlElement> element = createDecoderXmlElement();
    element->addAttribute("Port", DataConverter::toStr(port));
    // A timeout of 0 leaves the Timeout attribute out altogether rather than sending 0.
    if (timeout != 0) {
        element->addAttribute("Timeout", DataConverter::toStr(timeout));
    }
    // The state is the element's text, not an attribute; parseDecoderData reads it back from the
    // same place in the reply.
    element->addValue(DataConverter::toStr(state));
    request->addElement(element);
    sendXml(request);
}

void SwitchDecoder::sendXml(Pointer<XmlElement> request) {
    Pointer<XmlElement> reply = group->sendXml(request);
    // Unlike queryDecoderData, a reply without Decoder throws ZelXmlElementMissingException here,
    // after the request has already reached the service.
    parseDecoderData(ZelXmlReader::requireElement(reply, "Decoder"));
}

void SwitchDecoder::queryDecoderData() {
    Pointer<XmlElement> request = vorn::DynamicPointer<XmlElement>(new XmlElement("Query"));
    request->addElement(createDecoderXmlElement());
    Pointer<XmlElement> reply = group->sendXml(request);
    Pointer<XmlElement> element = reply->getElement("Decoder");
    if (!element.isNull()) {
        parseDecoderData(element);
    }
}

// ---- replies and events ----

void SwitchDecoder::parseDecoderData(Pointer<XmlElement> decoderElement) {
    // State and port are converted before the lock is taken, so a conversion failure throws with
    // nothing changed and nobody told.
    const uint32_t state = DataConverter::toUnsignedInt(decoderElement->getFirstValue());
    Pointer<vorn::XmlAttribute> portAttribute = decoderElement->getAttribute("Port");
    const bool hasPort = !portAttribute.isNull();
    const uint32_t port = hasPort ? DataConverter::toUnsignedInt(portAttribute->getValue()) : 0;
    bool changed;
    bool tell;
    uint32_t toldPort;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        changed = state != portState;
        portState = state;
        if (hasPort) {
            // A Port attribute counts as a change when it is the first one or differs from the
            // last, even if the state stayed the same.
            changed = changed || !portKnown || port != lastPort;
            portKnown = true;
            lastPort = port;
        }
        // For example, a reply with state 1 and port 3 tells (3, 1) the first time. A later state
        // 1 without Port tells nobody. A state 0 without Port tells (3, 0), naming the port
        // reported last.
        tell = changed && portKnown;
        // The port is copied under the lock. The listeners run only after the lock is released, so
        // they may call back into this decoder.
        toldPort = lastPort;
    }
    if (tell) {
        Pointer<SwitchDecoder> decoder = vorn::StaticPointer<SwitchDecoder>(this);
        notifyListeners(
            [&](SwitchDecoderListener& listener) { listener.notifyPortChanged(decoder, toldPort, state); });
    }
}

void SwitchDecoder::notifyDecoderEvent(Pointer<XmlElement> decoderElement) {
    parseDecoderData(decoderElement);
}

void SwitchDecoder::notifyRestart() {
    try {
        queryDecoderData();
    } catch (const ZelServiceException&) {
        // Only an error answer resets the state, and it does so silently; other exceptions, such
        // as a communication failure, keep the old state and propagate.
        std::lock_guard<std::mutex> lock(stateLock);
        portState = 0;
        portKnown = false;
        lastPort = 0;
    }
}

} // namespace zel_client

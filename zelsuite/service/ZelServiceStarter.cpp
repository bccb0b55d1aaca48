#include "zelsuite/service/ZelServiceStarter.h"

#include <cstdint>

#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "vorn/Nls.h"
#include "vorn/XmlAttribute.h"
#include "zel_client/ZelNls.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

vorn::Logger ZelServiceStarter::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ZelServiceStarter");

namespace {

// ZelService's messages that count towards the release: "Service is ready." and its server's start,
// without and with a binding address.
const uint32_t SERVICE_READY = 1;
const uint32_t SERVICE_STOPPED = 2;
const uint32_t SERVER_STARTED = 11;
const uint32_t SERVER_STARTED_BOUND = 12;

uint32_t numberAttribute(vorn::Pointer<vorn::XmlElement> element, const char* name) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    if (attribute.isNull()) {
        throw vorn::Exception(std::string("Message without ") + name);
    }
    return vorn::DataConverter::toUnsignedInt(attribute->getValue());
}

} // namespace

ZelServiceStarter::ZelServiceStarter() {
    vorn::Pointer<vorn::Nls> catalogue = zel_client::ZelNls::pNls.get();
    std::string code = catalogue.isNull() ? std::string() : catalogue->getLanguageCode().toString();
    setCommandLine(makeCommandLine(code.empty() ? "EN" : code));
}

ZelServiceStarter::~ZelServiceStarter() {
    // Before this part goes: the thread calls handleMessage.
    shutDownThread();
}

std::string ZelServiceStarter::makeCommandLine(const std::string& languageCode) {
    return "ZelService \"<Meta LanguageCode='" + languageCode + "' XmlMessages='1' ConsoleInput='1'/>\"";
}

bool ZelServiceStarter::handleMessage(vorn::Pointer<vorn::XmlElement> element) {
    std::string text = element->getFirstValue();
    uint32_t type = numberAttribute(element, "Type");
    MessageLog::post(static_cast<int>(type), MessageLog::SOURCE_ZEL, text);

    uint32_t id = numberAttribute(element, "Id");
    switch (id) {
    case SERVICE_READY:
    case SERVER_STARTED:
    case SERVER_STARTED_BOUND:
        // Occurrences count, not kinds; only the second releases.
        if (++readyCount == 2) {
            release();
        }
        return false;
    case SERVICE_STOPPED:
        return true;
    default:
        return false;
    }
}

void ZelServiceStarter::notifyProcessStarted() {
    ProcessStarter::notifyProcessStarted();
    // A release that arrives after the child was stopped or has ended belongs to no running service.
    if (!isProcessRunning()) {
        return;
    }
    emit serviceReady();
}

void ZelServiceStarter::notifyProcessError(uint error) {
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL,
                     SuiteNls::msg(SuiteNls::ZEL_SERVICE_START_ERROR, static_cast<uint32_t>(error)));
}

// The HSI-88's side of the link on any bytes: the start dialogue and the report lines that follow,
// read by the feedback system through its USB driver (an in-process device plays the HSI-88). The
// first three bytes choose the module counts of the three buses (0 to 3 each); the rest is what the
// device says, one line (up to a carriage return) in answer to each command and everything left in
// answer to the module command. Whatever it says, the system starts or refuses cleanly, its reader
// takes every line, each contact event names a contact of a configured module and reports a change,
// and a query afterwards gives each contact its last reported value.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "fuzz/FuzzSupport.h"
#include "service_frame/StdOut.h"
#include "vorn/core/VornNls.h"
#include "vorn/device/DeviceBackend.h"
#include "vorn/device/DeviceRegistry.h"
#include "vorn/log/LoggerWriter.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/DigitalSystemListener.h"
#include "zelservice/systems/Hsi88.h"
#include "zelservice/vocabulary/ConfigHsi88.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/ResponseDto.h"

namespace {

const char* const deviceName = "HsiUsb9";
// Only a safety net: the reader reaches the end of the bytes in far less.
const std::chrono::seconds patience(60);

// Says the scripted bytes. Until the system has started, a read that finds nothing to say returns
// nothing at once, as a read time-out would, but without the wait; afterwards it waits for the stop.
class ScriptedHsi : public vorn::DeviceBackend {
public:
    void load(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        script = bytes;
        said.clear();
        everything = false;
        started = false;
        atEnd = false;
    }

    void markStarted() {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }

    // Whether the reader has taken every byte and waits for more.
    bool awaitEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [this] { return atEnd; });
    }

    vorn::DeviceResult read(uint32_t outSize, vorn::DeviceCancel& cancel) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (said.empty()) {
            if (!(everything && started)) return vorn::DeviceResult::answer(std::string());
            atEnd = true;
            changed.notify_all();
            cancel.wait(lock, changed, [] { return false; });
            return vorn::DeviceResult::failed(ECANCELED);
        }
        std::string out = said.substr(0, outSize);
        said.erase(0, out.size());
        return vorn::DeviceResult::answer(out);
    }

    vorn::DeviceResult write(const std::string& data, vorn::DeviceCancel&) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (!data.empty() && data[0] == 's') {
            said += script;
            script.clear();
            everything = true;
        } else {
            std::string::size_type end = script.find('\r');
            end = end == std::string::npos ? script.size() : end + 1;
            said += script.substr(0, end);
            script.erase(0, end);
        }
        return vorn::DeviceResult::taken(static_cast<uint32_t>(data.size()));
    }

    vorn::DeviceResult ioControl(uint32_t, const std::string&, uint32_t, vorn::DeviceCancel&) override {
        return vorn::DeviceResult::failed(ENOTTY);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::string script;
    std::string said;
    bool everything = false;
    bool started = false;
    bool atEnd = false;
};

class DiscardingWriter : public vorn::LoggerWriter {
public:
    void writeMsg(vorn::Logger::LogLevel, const std::string&) override {}
};

// The last value each contact was reported with, by bus and address; checks each event on arrival.
class ContactRecorder : public DigitalSystemListener {
public:
    std::map<std::string, unsigned int> busSizes;
    std::map<std::pair<std::string, unsigned int>, bool> last;

    void notifyEvent(vorn::Pointer<EventDto> event) override {
        // The event as the clients get it.
        vorn::Pointer<vorn::XmlElement> feedback = event->toXml()->getElement("Feedback");
        fuzz::check(!feedback.isNull(), "an event without a contact", fuzz::line(event->toXml()));
        vorn::Pointer<vorn::XmlAttribute> busAttribute = feedback->getAttribute("Bus");
        vorn::Pointer<vorn::XmlAttribute> addressAttribute = feedback->getAttribute("Address");
        fuzz::check(!busAttribute.isNull() && !addressAttribute.isNull(),
                    "a contact event without its contact", fuzz::line(event->toXml()));
        const std::string bus = busAttribute->getValue();
        const unsigned int address = vorn::DataConverter::toUnsignedInt(addressAttribute->getValue());
        const std::string value = feedback->getFirstValue();
        fuzz::check(busSizes.count(bus) == 1 && address >= 1 && address <= busSizes[bus] &&
                        (value == "0" || value == "1"),
                    "an event for no configured contact", fuzz::line(event->toXml()));
        std::lock_guard<std::mutex> lock(mutex);
        auto key = std::make_pair(bus, address);
        fuzz::check(last.count(key) == 0 || last[key] != (value == "1"), "an event without a change",
                    bus + " " + std::to_string(address));
        last[key] = value == "1";
    }

    std::mutex mutex;
};

std::shared_ptr<ScriptedHsi> device;

vorn::Pointer<ConfigHsi88> configuration(const unsigned int modules[3]) {
    static const char* const names[] = {"Left", "Middle", "Right"};
    std::string text = "<Hsi88><Enabled>1</Enabled><PortType>usb</PortType><Port>9</Port>";
    for (int i = 0; i < 3; ++i) {
        text += "<Moduls Port=\"" + std::string(names[i]) + "\">" + std::to_string(modules[i]) + "</Moduls>";
    }
    text += "</Hsi88>";
    vorn::Pointer<ConfigHsi88> config = vorn::DynamicPointer<ConfigHsi88>(new ConfigHsi88());
    config->update(fuzz::parse(text)->getMainElement());
    return config;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("EN")));
    ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("EN")));
    StdOut::pStdOut = vorn::DynamicPointer<StdOut>(
        new StdOut(true, ZelNls::pNls, vorn::DynamicPointer<vorn::LoggerWriter>(new DiscardingWriter())));
    device = std::make_shared<ScriptedHsi>();
    vorn::DeviceRegistry::add(deviceName, device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const unsigned int modules[3] = {data[0] % 4u, data[1] % 4u, data[2] % 4u};
    device->load(fuzz::text(data + 3, size - 3));

    vorn::Pointer<ContactRecorder> recorder = vorn::DynamicPointer<ContactRecorder>(new ContactRecorder());
    recorder->busSizes = {{"left", modules[0] * 16}, {"middle", modules[1] * 16}, {"right", modules[2] * 16}};
    vorn::Pointer<Hsi88> hsi = vorn::DynamicPointer<Hsi88>(new Hsi88(configuration(modules), 2));
    hsi->addListener(vorn::Pointer<DigitalSystemListener>(recorder));
    hsi->startSystem();
    device->markStarted();
    if (hsi->isActive()) {
        fuzz::check(device->awaitEnd(), "the reader stopped before the end of the reports");
        std::lock_guard<std::mutex> lock(recorder->mutex);
        for (const auto& contact : recorder->last) {
            vorn::Pointer<FeedbackDto> query =
                vorn::DynamicPointer<FeedbackDto>(new FeedbackDto(contact.first.first, contact.first.second));
            vorn::Pointer<ResponseDto> answer = hsi->execute(ZelServiceInterface::QUERY, query);
            vorn::Pointer<FeedbackDto> state = vorn::Pointer<FeedbackDto>(answer->getContentDto());
            fuzz::check(*state->getValue() == (contact.second ? 1u : 0u),
                        "a contact lost its last reported value",
                        contact.first.first + " " + std::to_string(contact.first.second));
        }
    }
    hsi->stopSystem();
    hsi->removeListener(vorn::Pointer<DigitalSystemListener>(recorder));
    return 0;
}

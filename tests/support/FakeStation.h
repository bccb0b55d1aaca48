#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service_frame/StdOut.h"
#include "tests/support/DtoTestSupport.h"
#include "vorn/core/Exception.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/LoggerWriter.h"
#include "vorn/thread/Synchronizer.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/DecoderMemory.h"
#include "zelservice/systems/DecoderTimeoutManager.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/systems/DigitalSystemListener.h"
#include "zelservice/systems/LocoMemory.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/ResponseDto.h"

// A data object as the single line that goes out to a client.
inline std::string lineOf(vorn::Pointer<Dto> dto) {
    return writeLine(dto->toXml());
}

// The data object of a Loco or Decoder line, read as the request handler reads it.
inline vorn::Pointer<Dto> requestOf(const std::string& line) {
    vorn::Pointer<vorn::XmlElement> element = parseLine(line);
    if (element->getName() == "Loco") {
        return vorn::DynamicPointer<LocoDto>(new LocoDto(element));
    }
    return vorn::DynamicPointer<DecoderDto>(new DecoderDto(element));
}

// Stands in for the USB command station, which comes later: its flow for Loco and Decoder with the
// locomotive and accessory memories and the switch-off timers, and a log of what it would have sent
// to the track instead of a track.
class FakeStation : public DigitalSystem {
public:
    explicit FakeStation(unsigned int id)
        : DigitalSystem(id), timeouts(vorn::StaticPointer<DigitalSystem>(this)) {}
    // As the station must: no timer job may touch it once its own parts are being destroyed.
    ~FakeStation() override { timeouts.cancelAll(); }

    // Read and write the decoder state file at start and stop.
    bool saveDecoderStates = true;
    // Runs inside a Set of a Decoder, with the command lock held, after the merge and before the
    // timeout manager.
    std::function<void(vorn::Pointer<DecoderDto>)> onDecoderSet;

    // The commands the station would have sent to the track, in order: "Loco D2 3" (driven from the
    // stored state) and "Decoder M 6 1 1" (address, port, level).
    std::vector<std::string> getTrack() {
        std::lock_guard<std::mutex> lock(trackMutex);
        return track;
    }

    void startSystem() override {
        CommandGuard lock(*this);
        locos.clear();
        if (saveDecoderStates) {
            decoders.loadAndReport();
        }
        active = true;
    }

    // Under the command lock, so that save never runs beside a command; later commands find the
    // station inactive.
    void stopSystem() override {
        CommandGuard lock(*this);
        if (!active) {
            return;
        }
        active = false;
        if (saveDecoderStates) {
            decoders.saveAndReport();
        }
    }

    using DigitalSystem::isSupported;
    bool isSupported(ZelServiceInterface::FunctionGroup group) override {
        return group == ZelServiceInterface::CONTROL || group == ZelServiceInterface::SWITCH;
    }
    bool isSupported(vorn::Pointer<LocoProtocol>) override { return true; }
    bool isSupported(vorn::Pointer<DecoderProtocol>) override { return true; }
    std::string getName() override { return "Velmora"; }
    SystemType getSystemType() override { return VELMORA; }
    std::string getPort() override { return "USB1"; }
    bool isActive() override { return active; }
    bool isEnabled() override { return true; }
    unsigned int getInactiveMessageId() override { return ZelNls::VELMORA_INACTIVE; }
    vorn::Pointer<VersionDto> getVersionDto() override { return vorn::Pointer<VersionDto>(); }

    // Reached from outside by the tests.
    using DigitalSystem::adaptSpeedStep;
    using DigitalSystem::handleCmdSetDecoder;
    using DigitalSystem::handleCmdSetLoco;
    LocoMemory& getLocoMemory() { return locos; }
    DecoderMemory& getDecoderMemory() { return decoders; }
    DecoderTimeoutManager& getTimeoutManager() { return timeouts; }

    vorn::Pointer<DecoderDto> getDecoder(unsigned int address,
                                         vorn::Pointer<DecoderProtocol> protocol) override {
        return decoders.getDecoder(address, protocol, false);
    }

protected:
    vorn::Pointer<ResponseDto> handleCmdSetLoco(vorn::Pointer<LocoDto> request) override {
        checkActive();
        if (request->getProtocol().isNull()) {
            request->setProtocol(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M2")));
        }
        vorn::Pointer<LocoDto> stored = locos.getLoco(request->getAddress(), request->getProtocol(), true);
        vorn::Pointer<ResponseDto> response = handleCmdSetLoco(request, stored);
        if (!response->getEventContentDto().isNull()) {
            record("Loco " + stored->getProtocol()->getId() + " " + std::to_string(stored->getAddress()));
        }
        return response;
    }

    vorn::Pointer<ResponseDto> handleCmdQueryLoco(vorn::Pointer<LocoDto> request) override {
        checkActive();
        if (request->getProtocol().isNull()) {
            request->setProtocol(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M2")));
        }
        vorn::Pointer<LocoDto> stored = locos.getLoco(request->getAddress(), request->getProtocol(), false);
        if (stored.isNull()) {
            stored =
                vorn::DynamicPointer<LocoDto>(new LocoDto(request->getAddress(), request->getProtocol()));
        }
        return vorn::DynamicPointer<ResponseDto>(new ResponseDto(stored));
    }

    vorn::Pointer<ResponseDto> handleCmdSetDecoder(vorn::Pointer<DecoderDto> request) override {
        checkActive();
        if (request->getPort().isNull()) {
            throw ZelException(ZelNls::PORT_MISSING);
        }
        if (request->getLevel().isNull()) {
            throw ZelException(ZelNls::LEVEL_MISSING);
        }
        if (request->getProtocol().isNull()) {
            request->setProtocol(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M")));
        }
        vorn::Pointer<DecoderDto> stored =
            decoders.getDecoder(request->getAddress(), request->getProtocol(), true);
        vorn::Pointer<ResponseDto> response = handleCmdSetDecoder(request, stored);
        if (onDecoderSet) {
            onDecoderSet(request);
        }
        timeouts.manage(request);
        record("Decoder " + request->getProtocol()->getId() + " " + std::to_string(request->getAddress()) +
               " " + std::to_string(*request->getPort()) + " " + std::to_string(*request->getLevel()));
        return response;
    }

    vorn::Pointer<ResponseDto> handleCmdQueryDecoder(vorn::Pointer<DecoderDto> request) override {
        checkActive();
        if (request->getProtocol().isNull()) {
            request->setProtocol(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M")));
        }
        vorn::Pointer<DecoderDto> stored =
            decoders.getDecoder(request->getAddress(), request->getProtocol(), false);
        if (stored.isNull()) {
            stored = vorn::DynamicPointer<DecoderDto>(
                new DecoderDto(request->getAddress(), request->getProtocol()));
        }
        return vorn::DynamicPointer<ResponseDto>(new ResponseDto(stored));
    }

private:
    void checkActive() {
        if (!active) {
            throw ZelException(ZelNls::VELMORA_INACTIVE);
        }
    }

    void record(const std::string& entry) {
        std::lock_guard<std::mutex> lock(trackMutex);
        track.push_back(entry);
    }

    std::atomic<bool> active{false};
    LocoMemory locos;
    DecoderMemory decoders;
    DecoderTimeoutManager timeouts;
    std::mutex trackMutex;
    std::vector<std::string> track;
};

// Captures the console: installs a catalogue and a console in XML mode whose lines it keeps, and
// removes both again.
class ConsoleCapture : public vorn::LoggerWriter {
public:
    static vorn::Pointer<ConsoleCapture> install() {
        vorn::Pointer<ConsoleCapture> capture = vorn::DynamicPointer<ConsoleCapture>(new ConsoleCapture());
        ZelNls::pNls = vorn::DynamicPointer<ZelNls>(new ZelNls(vorn::LanguageCode("EN")));
        StdOut::pStdOut = vorn::DynamicPointer<StdOut>(
            new StdOut(true, ZelNls::pNls, vorn::Pointer<vorn::LoggerWriter>(capture)));
        return capture;
    }
    static void uninstall() {
        StdOut::pStdOut = nullptr;
        ZelNls::pNls = nullptr;
    }

    void writeMsg(vorn::Logger::LogLevel, const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> getLines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Keeps every event it hears as a single line, and lets a test wait for a number of them.
class CapturingListener : public DigitalSystemListener {
public:
    // Runs inside notifyEvent, on the thread that fired the event, before the line is kept: whoever
    // has waited for the line knows that the callback is done with what it touches.
    std::function<void(const std::string& line)> onEvent;

    void notifyEvent(vorn::Pointer<EventDto> event) override {
        std::string line = lineOf(event);
        if (onEvent) {
            onEvent(line);
        }
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
        changed.notify_all();
    }

    std::vector<std::string> getLines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    // false when fewer than count events came within the safety net.
    bool awaitCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return lines.size() >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

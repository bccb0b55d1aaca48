#pragma once

// A program's handle on a ZelService for the tests of the client library and its users, with a
// listener that records what the program hears and the threads it hears it on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/connection/Connector.h"
#include "zel_client/connection/ConnectorListener.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/DigitalSystemListener.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FeedbackListener.h"
#include "zel_client/model/FunctionGroupPowerListener.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/LocoDecoderListener.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/model/SwitchDecoder.h"
#include "zel_client/model/SwitchDecoderListener.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/model/ZelServiceListener.h"

namespace rig {

using Lines = std::vector<std::string>;

// Only a safety net for a loaded machine and the sanitizer build.
const std::chrono::seconds patience(60);

// Stands between the connector and the service it is given and notes the thread of every event
// before the service routes it: the event dispatcher of the connection.
class DispatcherProbe : public vorn::ConnectorListener {
public:
    void attach(vorn::Pointer<vorn::Connector> connector, vorn::Pointer<zel_client::ZelService> attached) {
        this->service = ~attached;
        connector->removeListener(vorn::Pointer<vorn::ConnectorListener>(attached));
        connector->addListener(vorn::StaticPointer<vorn::ConnectorListener>(this));
    }

    void notifyEvent(vorn::Pointer<vorn::XmlElement> event) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        service->notifyEvent(event);
    }
    void notifyConnect() override { service->notifyConnect(); }
    void notifyDisconnect() override {
        service->notifyDisconnect();
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++disconnects;
        }
        changed.notify_all();
    }
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override {
        service->notifyCommunicationException(e);
    }

    // Waits until the service has handled count ends of connections, the forgetting of its systems
    // included; false after the safety time-out.
    bool awaitDisconnects(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return disconnects >= count; });
    }

    bool isDispatcher(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::thread::id seen : threads)
            if (seen == thread) return true;
        return false;
    }

private:
    zel_client::ZelService* service = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
    std::size_t disconnects = 0;
};

// What the listeners of a service, a system, a power group, locomotives, accessory decoders and
// feedback contacts hear, one text per call, with the thread it came on. An action may run inside the
// calls of one kind.
class CallLog : public zel_client::ZelServiceListener,
                public zel_client::DigitalSystemListener,
                public zel_client::FunctionGroupPowerListener,
                public zel_client::LocoDecoderListener,
                public zel_client::SwitchDecoderListener,
                public zel_client::FeedbackListener {
public:
    struct Call {
        std::string text;
        std::thread::id thread;
    };

    void notifyConnect() override { record("connect"); }
    void notifyDisconnect() override { record("disconnect"); }
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override {
        record("failure " + e->getMessage());
    }
    void notifySystemError(std::string text, uint32_t code) override {
        record("error " + text + " " + std::to_string(code));
    }
    void notifySystemRestart() override { record("restart"); }
    void notifyPowerChanged(bool on) override { record(std::string("power ") + (on ? "1" : "0")); }
    void notifyShortCircuit(bool on) override { record(std::string("short ") + (on ? "1" : "0")); }

    // A locomotive as "<address> <protocol>", then what changed: "speed 3 M2 5 1", "stop 3 M2 1",
    // "impulse 3 M2 0", "function 3 M2 2 1", "protocol 3 M1".
    void notifySpeedChanged(vorn::Pointer<zel_client::LocoDecoder> decoder, uint32_t speedStep,
                            zel_client::LocoDecoder::LocoDirection direction) override {
        record("speed " + loco(decoder) + " " + std::to_string(speedStep) + " " + std::to_string(direction));
    }
    void notifyEmergencyStopChanged(vorn::Pointer<zel_client::LocoDecoder> decoder, bool on) override {
        record("stop " + loco(decoder) + (on ? " 1" : " 0"));
    }
    void notifyToggleImpulseChanged(vorn::Pointer<zel_client::LocoDecoder> decoder, bool on) override {
        record("impulse " + loco(decoder) + (on ? " 1" : " 0"));
    }
    void notifyFunctionChanged(vorn::Pointer<zel_client::LocoDecoder> decoder, uint32_t functionId,
                               uint32_t value) override {
        record("function " + loco(decoder) + " " + std::to_string(functionId) + " " + std::to_string(value));
    }
    void notifyProtocolChanged(vorn::Pointer<zel_client::LocoDecoder> decoder,
                               vorn::Pointer<zel_client::LocoProtocol> protocol) override {
        record("protocol " + std::to_string(decoder->getAddress()) + " " + protocol->getId());
    }
    // "port 5 M 1 0": address, protocol, port, state.
    void notifyPortChanged(vorn::Pointer<zel_client::SwitchDecoder> decoder, uint32_t port,
                           uint32_t state) override {
        record("port " + std::to_string(decoder->getAddress()) + " " + decoder->getProtocol()->getId() + " " +
               std::to_string(port) + " " + std::to_string(state));
    }
    // "value 5 left 1": address, bus, value.
    void notifyValueChanged(vorn::Pointer<zel_client::Feedback> feedback, uint32_t value) override {
        record("value " + std::to_string(feedback->getAddress()) + " " + feedback->getBus()->getId() + " " +
               std::to_string(value));
    }

    // action runs inside every call whose text begins with prefix.
    void onCall(std::string prefix, std::function<void()> callback) {
        std::lock_guard<std::mutex> lock(mutex);
        actionPrefix = std::move(prefix);
        this->action = std::move(callback);
    }

    // Waits until count calls have come in all; false after the safety time-out.
    bool await(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return calls.size() >= count; });
    }

    // Waits until count calls of that text have come; false after the safety time-out.
    bool awaitCall(const std::string& text, std::size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] {
            std::size_t found = 0;
            for (const Call& call : calls)
                found += call.text == text ? 1 : 0;
            return found >= count;
        });
    }

    Lines texts() {
        std::lock_guard<std::mutex> lock(mutex);
        Lines found;
        for (const Call& call : calls)
            found.push_back(call.text);
        return found;
    }

    std::vector<Call> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }

private:
    static std::string loco(vorn::Pointer<zel_client::LocoDecoder> decoder) {
        return std::to_string(decoder->getAddress()) + " " + decoder->getProtocol()->getId();
    }

    void record(std::string text) {
        std::function<void()> run;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (action && text.compare(0, actionPrefix.size(), actionPrefix) == 0) run = action;
        }
        if (run) run();
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(Call{std::move(text), std::this_thread::get_id()});
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::string actionPrefix;
    std::function<void()> action;
};

// A ZelService over the connector, with the probe between them and the log as its listener.
class ClientHandle {
public:
    explicit ClientHandle(vorn::Pointer<vorn::TcpConnector> link)
        : connector(link),
          service(vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(link))) {
        probe.attach(link, service);
        service->addListener(vorn::StaticPointer<zel_client::ZelServiceListener>(&log));
    }

    // The service goes before the connector, whose threads end before the log and the probe.
    ~ClientHandle() {
        connector->removeListener(vorn::StaticPointer<vorn::ConnectorListener>(&probe));
        service.setNull();
        connector.setNull();
    }

    ClientHandle(const ClientHandle&) = delete;
    ClientHandle& operator=(const ClientHandle&) = delete;

    // "caller" for the thread that made the handle, "dispatcher" for the connector's event dispatcher,
    // "other" else.
    std::string threadOf(std::thread::id thread) {
        if (thread == caller) return "caller";
        return probe.isDispatcher(thread) ? "dispatcher" : "other";
    }

    // Each call as "text @thread".
    Lines callsWithThreads() {
        Lines found;
        for (const CallLog::Call& call : log.all())
            found.push_back(call.text + " @" + threadOf(call.thread));
        return found;
    }

    const std::thread::id caller = std::this_thread::get_id();
    DispatcherProbe probe;
    CallLog log;
    vorn::Pointer<vorn::TcpConnector> connector;
    vorn::Pointer<zel_client::ZelService> service;
};

} // namespace rig

#pragma once

// A client's ZelService on the scripted fake service, and a log of what its listeners hear, for the
// tests of the client library.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/DataConverterException.h"
#include "vorn/Exception.h"
#include "vorn/Pointer.h"
#include "vorn/XmlException.h"
#include "zel_client/CommunicationException.h"
#include "zel_client/DigitalSystem.h"
#include "zel_client/DigitalSystemListener.h"
#include "zel_client/FunctionGroupPowerListener.h"
#include "zel_client/TcpConnector.h"
#include "zel_client/ZelService.h"
#include "zel_client/ZelServiceException.h"
#include "zel_client/ZelServiceListener.h"
#include "zel_client/ZelXmlException.h"
#include "zel_client/tests/doubles/FakeZelServer.h"

namespace rig {

using Lines = std::vector<std::string>;

// Only a safety net for a loaded machine and the sanitizer build.
const std::chrono::seconds patience(60);

// What a call throws, as its kind and text: "service: ...", "xml: ...", "communication: ...", "client: ...",
// "converter: ...", "null", "exception: ..."; "ok" when it returns.
inline std::string outcome(const std::function<void()>& call) {
    try {
        call();
    } catch (const zel_client::ZelServiceException& e) {
        return "service: " + e.getMessage();
    } catch (const zel_client::ZelXmlException& e) {
        return "xml: " + e.getMessage();
    } catch (const vorn::CommunicationException& e) {
        return "communication: " + e.getMessage();
    } catch (const vorn::ClientException& e) {
        return "client: " + e.getMessage();
    } catch (const vorn::DataConverterException& e) {
        return "converter: " + e.getMessage();
    } catch (const vorn::NullPointerException&) {
        return "null";
    } catch (const vorn::Exception& e) {
        return "exception: " + e.getMessage();
    }
    return "ok";
}

// A TCP connector that reports another location than the loopback address it connects to.
class LocatedConnector : public vorn::TcpConnector {
public:
    LocatedConnector(std::string location, uint32_t port)
        : vorn::TcpConnector("127.0.0.1", port), location(std::move(location)) {}
    std::string getLocation() override { return location; }

private:
    const std::string location;
};

// Stands between the connector and the service it is given and notes the thread of every event
// before the service routes it: the event dispatcher of the connection.
class DispatcherProbe : public vorn::ConnectorListener {
public:
    void attach(vorn::Pointer<vorn::Connector> connector, vorn::Pointer<zel_client::ZelService> service) {
        this->service = ~service;
        connector->removeListener(vorn::Pointer<vorn::ConnectorListener>(service));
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

// What the listeners of a service, a system and a power group hear, one text per call, with the thread
// it came on. An action may run inside the calls of one kind.
class CallLog : public zel_client::ZelServiceListener,
                public zel_client::DigitalSystemListener,
                public zel_client::FunctionGroupPowerListener {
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

    // action runs inside every call whose text begins with prefix.
    void onCall(std::string prefix, std::function<void()> action) {
        std::lock_guard<std::mutex> lock(mutex);
        actionPrefix = std::move(prefix);
        this->action = std::move(action);
    }

    // Waits until count calls have come in all; false after the safety time-out.
    bool await(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return calls.size() >= count; });
    }

    // Waits until a call of that text has come; false after the safety time-out.
    bool awaitCall(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] {
            for (const Call& call : calls)
                if (call.text == text) return true;
            return false;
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

// A ZelService over a TCP connector to a fake service, with the fake's script and the location its
// connector reports.
class ClientRig {
public:
    explicit ClientRig(FakeZelServer::Script script = FakeZelServer::Script(),
                       std::string location = "127.0.0.1")
        : fake(std::move(script)),
          connector(vorn::DynamicPointer<LocatedConnector>(new LocatedConnector(location, fake.getPort()))),
          service(vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(connector))) {
        probe.attach(connector, service);
        service->addListener(vorn::StaticPointer<zel_client::ZelServiceListener>(&log));
    }

    ~ClientRig() {
        connector->removeListener(vorn::StaticPointer<vorn::ConnectorListener>(&probe));
        service.setNull();
        connector.setNull();
    }

    // The lines the fake received, without their carriage returns.
    Lines requests() {
        Lines lines;
        for (std::string line : fake.getLines()) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // Those received from index on.
    Lines requestsFrom(std::size_t index) {
        Lines lines = requests();
        return index < lines.size() ? Lines(lines.begin() + static_cast<long>(index), lines.end()) : Lines();
    }

    // "caller" for the test's own thread, "dispatcher" for the connector's event dispatcher, "other" else.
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
    FakeZelServer fake;
    DispatcherProbe probe;
    CallLog log;
    vorn::Pointer<vorn::TcpConnector> connector;
    vorn::Pointer<zel_client::ZelService> service;
};

} // namespace rig

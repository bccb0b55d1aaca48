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

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlException.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/errors/ZelXmlException.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/DigitalSystemListener.h"
#include "zel_client/model/FunctionGroupPowerListener.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/model/ZelServiceListener.h"
#include "zel_client/tests/doubles/ClientHandle.h"
#include "zel_client/tests/doubles/FakeZelServer.h"

namespace rig {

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
    LocatedConnector(std::string reported, uint32_t portNumber)
        : vorn::TcpConnector("127.0.0.1", portNumber), location(std::move(reported)) {}
    std::string getLocation() override { return location; }

private:
    const std::string location;
};

// The fake service, made before the client that connects to it and ended after it.
struct FakeService {
    explicit FakeService(FakeZelServer::Script script) : fake(std::move(script)) {}
    FakeZelServer fake;
};

// A ZelService over a TCP connector to a fake service, with the fake's script and the location its
// connector reports.
class ClientRig : public FakeService, public ClientHandle {
public:
    explicit ClientRig(FakeZelServer::Script script = FakeZelServer::Script(),
                       std::string location = "127.0.0.1")
        : FakeService(std::move(script)), ClientHandle(vorn::DynamicPointer<LocatedConnector>(
                                              new LocatedConnector(location, fake.getPort()))) {}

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
};

} // namespace rig

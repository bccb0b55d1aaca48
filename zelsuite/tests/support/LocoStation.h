#pragma once

#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "vorn/core/Pointer.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zelsuite/main/ZelSuiteView.h"

// The fake service as a command station that drives locomotives: it answers the connection's requests
// for its systems, keeps the track power, answers a locomotive's Query with the state preset for it
// (speed 0 forwards otherwise) and each Set of a locomotive with what the Set asked for, as the service
// does. Requests that contain a marked text get an error answer instead.
class LocoStation {
public:
    // The systems answer for themselves; the power starts as given.
    LocoStation(std::vector<FakeZelServer::FakeSystem> systems, bool powerOn);

    // The script for the fake; it refers to this object, which must outlive the fake.
    FakeZelServer::Script script();

    // The children of the Loco element that a Query of the locomotive gets.
    void presetLoco(uint32_t address, const std::string& protocol, const std::string& children);
    // Requests that contain the text are answered with an error from now on; empty: none.
    void failRequestsWith(const std::string& text);

    // The station's command station as the service describes it, its locomotive protocols M1 to M5,
    // D0 to D4 and X0, with or without the power group.
    static FakeZelServer::FakeSystem station(uint32_t id, bool withPower = true);

    // The request lines as the client library writes them.
    static std::string queryLoco(uint32_t address, const std::string& protocol);
    static std::string setLoco(uint32_t address, const std::string& protocol, const std::string& children);

    // The error text that a failed request gets.
    static const char errorText[];

private:
    std::vector<FakeZelServer::Reply> answer(const std::string& line);

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> table;
    bool power;
    std::map<std::string, std::string> presets;
    std::string failing;
};

// A client library connection to a fake; disconnected and released in its destructor.
class FakeConnection {
public:
    explicit FakeConnection(uint32_t port);
    ~FakeConnection();

    vorn::Pointer<zel_client::ZelService> service;
    vorn::Pointer<zel_client::DigitalSystem> system(uint32_t id) { return service->getDigitalSystem(id); }
};

// The fake's lines from the mark on, without their carriage returns.
QStringList linesFrom(FakeZelServer& fake, std::size_t mark);
QStringList toList(const std::vector<std::string>& lines);

// The main window of a suite file without services, in a program directory of its own, for the log
// rows the controls write; the suite's configuration and catalogue go with it.
class SuiteWindow {
public:
    SuiteWindow();
    ~SuiteWindow();

    ZelSuiteView& get() { return *window; }

private:
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
};

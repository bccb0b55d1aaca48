#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zel_client/tests/doubles/FakeZelServer.h"

// The fake service as a system with accessory decoders and feedback contacts: it answers the
// connection's requests for its systems, keeps the track power, answers a decoder's Query with its
// state (no port at first) and each Set of a decoder with what the Set asked for, as the service does,
// and a contact's Query with its value. Requests that contain a marked text, and the queries of marked
// contacts, get an error answer instead.
class AccessoryStation {
public:
    // The systems answer for themselves; the power starts as given.
    AccessoryStation(std::vector<FakeZelServer::FakeSystem> systems, bool powerOn);

    // The script for the fake; it refers to this object, which must outlive the fake.
    FakeZelServer::Script script();

    // A contact's value from now on, for the queries that follow.
    void setContact(const std::string& bus, uint32_t address, uint32_t value);
    // The decoder's port and state from now on, for the queries that follow.
    void presetDecoder(uint32_t address, const std::string& protocol, uint32_t port, uint32_t state);
    // Requests that contain the text are answered with an error from now on; empty: none.
    void failRequestsWith(const std::string& text);

    // A system of the given id with accessory protocols "M" (320 addresses) and "D" (2048), the
    // feedback busses "left" (40 addresses) and "middle" (none), with or without the power group.
    static FakeZelServer::FakeSystem system(uint32_t id, bool withPower = true);

    // The request lines as the client library writes them.
    static std::string queryDecoder(uint32_t address, const std::string& protocol);
    static std::string setDecoder(uint32_t address, const std::string& protocol, uint32_t port,
                                  uint32_t state);
    static std::string queryFeedback(const std::string& bus, uint32_t address);

    // The error text that a failed request gets.
    static const char errorText[];

private:
    std::vector<FakeZelServer::Reply> answer(const std::string& line);

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> table;
    bool power;
    std::map<std::string, uint32_t> contacts;
    std::map<std::string, std::pair<uint32_t, uint32_t>> decoders;
    std::string failing;
};

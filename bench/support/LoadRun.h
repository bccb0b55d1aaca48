#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/RequestTemplate.h"

// A load of any line protocol over TCP: connections side by side, each sending its requests one at a
// time and waiting for the answer to each before the next. Lines that are no answer (events) are
// read and counted on the way.
struct LoadSettings {
    std::string host = "127.0.0.1";
    uint32_t port = 51400;
    uint32_t connections = 8;
    // Per connection.
    uint64_t requests = 1000;
    // When above 0: each connection sends until this much time has passed since the start, however
    // many requests that makes; requests is then no limit.
    double seconds = 0;
    RequestTemplate request;
    // Sent first on every connection, each waiting for its answer, before the clock starts.
    std::vector<std::string> preamble;
    // How an answer line begins; any other line is counted and skipped.
    std::string answerPrefix = "<Response";
};

struct LoadResult {
    // Answers to timed requests.
    uint64_t answered = 0;
    // Answers whose Errors attribute is not "0" (preamble answers included), and requests never
    // answered because their connection failed (in a run by time: the one request in flight).
    uint64_t errors = 0;
    uint64_t otherLines = 0;
    uint32_t failedConnections = 0;
    // The first failure's text.
    std::string failure;
    // From the moment all connections stand ready to the last answer.
    double seconds = 0;
    // Round trips in microseconds, one per answered request, in ascending order.
    std::vector<double> latencies;

    double perSecond() const;
    // 0 when nothing was answered.
    double percentile(double fraction) const;
};

LoadResult runLoad(const LoadSettings& settings);

// The value below which that fraction of the values lie (the largest for 1); 0 for none.
double percentileOf(std::vector<double> values, double fraction);

// Whether an answer line reports an error: its Errors attribute is there and not "0".
bool isErrorAnswer(const std::string& line);

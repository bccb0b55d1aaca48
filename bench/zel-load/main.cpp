// zel-load: puts a load of request lines on a line protocol server over TCP and reports what the
// clients saw: requests per second, round trip percentiles and error answers.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/LoadRun.h"
#include "vorn/net/Net.h"

namespace {

const char* const usage =
    "usage: zel-load [options] REQUEST\n"
    "  REQUEST            the request line; {c} is the request's counter on its connection (from 0),\n"
    "                     {k} the connection's number, each optionally followed by /D, %M and +B:\n"
    "                     '<Set><Loco Address=\"{c/127%8+1}\" Protocol=\"D2\"><Speed>{c%127}</Speed>"
    "</Loco></Set>'\n"
    "  --host HOST        server address (127.0.0.1)\n"
    "  --port PORT        server port (51400)\n"
    "  --connections N    connections side by side (8)\n"
    "  --requests M       requests per connection (1000)\n"
    "  --preamble LINE    a line each connection sends and has answered before the clock starts;\n"
    "                     may be given more than once\n"
    "  --answer PREFIX    how an answer line begins (<Response); other lines are counted and skipped\n"
    "  --summary NAME     also print one line 'NAME rps=... p50_us=... ...' for scripts\n";

uint64_t number(const std::string& option, const std::string& text) {
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || text[0] == '-')
        throw std::invalid_argument(option + " needs a number, not '" + text + "'");
    return value;
}

} // namespace

int main(int argc, char** argv) {
    LoadSettings settings;
    std::string summary;
    std::string request;
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg == "--help" || arg == "-h") {
                std::fputs(usage, stdout);
                return 0;
            }
            if (arg.compare(0, 2, "--") != 0) {
                if (!request.empty()) throw std::invalid_argument("more than one request line");
                request = arg;
                continue;
            }
            if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--host") {
                settings.host = value;
            } else if (arg == "--port") {
                settings.port = static_cast<uint32_t>(number(arg, value));
            } else if (arg == "--connections") {
                settings.connections = static_cast<uint32_t>(number(arg, value));
            } else if (arg == "--requests") {
                settings.requests = number(arg, value);
            } else if (arg == "--preamble") {
                settings.preamble.push_back(value);
            } else if (arg == "--answer") {
                settings.answerPrefix = value;
            } else if (arg == "--summary") {
                summary = value;
            } else {
                throw std::invalid_argument("unknown option " + arg);
            }
        }
        if (request.empty()) throw std::invalid_argument("no request line");
        if (settings.connections == 0) throw std::invalid_argument("--connections must be at least 1");
        settings.request = RequestTemplate(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zel-load: %s\n%s", e.what(), usage);
        return 2;
    }

    vorn::Net::init();
    LoadResult result = runLoad(settings);
    vorn::Net::clean();

    std::printf("%u connections x %llu requests: %llu answered in %.3f s\n", settings.connections,
                static_cast<unsigned long long>(settings.requests),
                static_cast<unsigned long long>(result.answered), result.seconds);
    std::printf("requests/s  %.0f\n", result.perSecond());
    std::printf("latency us  p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n", result.percentile(0.50),
                result.percentile(0.90), result.percentile(0.99),
                result.latencies.empty() ? 0.0 : result.latencies.back());
    std::printf("error answers %llu, other lines %llu, failed connections %u\n",
                static_cast<unsigned long long>(result.errors),
                static_cast<unsigned long long>(result.otherLines), result.failedConnections);
    if (!result.failure.empty()) std::printf("first failure: %s\n", result.failure.c_str());
    if (!summary.empty()) {
        std::printf("%s rps=%.0f p50_us=%.1f p90_us=%.1f p99_us=%.1f max_us=%.1f errors=%llu failed=%u\n",
                    summary.c_str(), result.perSecond(), result.percentile(0.50), result.percentile(0.90),
                    result.percentile(0.99), result.latencies.empty() ? 0.0 : result.latencies.back(),
                    static_cast<unsigned long long>(result.errors), result.failedConnections);
    }
    return result.failedConnections == 0 ? 0 : 1;
}

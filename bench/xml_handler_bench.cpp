// One request line to its answer line through the protocol front end with the real vocabulary, the
// service replaced by one that answers at once with the request's own object: what every request costs
// before it reaches a system. Also one event to its line, as each client's handler writes it.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "vorn/core/LanguageCode.h"
#include "vorn/core/Pointer.h"
#include "vorn/core/VornNls.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/XmlHandler.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

namespace {

// Answers every command with its own object and the addressed system, as a system answers a Set with
// the state it now holds; keeps no listeners.
class EchoService : public ZelServiceInterface {
public:
    vorn::Pointer<ResponseDto> execute(unsigned int systemId, Command, vorn::Pointer<Dto> dto, bool,
                                       vorn::Pointer<ZelServiceListener>) override {
        vorn::Pointer<ResponseDto> response = dto.isNull()
                                                  ? vorn::DynamicPointer<ResponseDto>(new ResponseDto())
                                                  : vorn::DynamicPointer<ResponseDto>(new ResponseDto(dto));
        response->setSystemId(systemId);
        return response;
    }
    void addListener(vorn::Pointer<ZelServiceListener>) override {}
    void removeListener(vorn::Pointer<ZelServiceListener>) override {}
};

// Keeps the length of the last line written, so that the writing is not optimised away.
class CountingHandler : public XmlHandler {
public:
    explicit CountingHandler(ZelServiceInterface& target) : XmlHandler(target) { fromSocket = true; }
    size_t written = 0;

protected:
    void response(std::string& text) override { written = text.size(); }
};

void makeCatalogues() {
    if (vorn::VornNls::pNls.isNull())
        vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("EN")));
    if (ZelNls::pNls.isNull())
        ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("EN")));
}

struct Request {
    const char* name;
    const char* line;
    // Whether the answer reports an error.
    bool error;
};

const Request requests[] = {
    {"SetLoco",
     "<Set System=\"1\"><Loco Address=\"1234\" Protocol=\"D4\"><Speed Direction=\"forwards\" "
     "Base=\"126\">64</Speed><Function Id=\"0\">1</Function></Loco></Set>",
     false},
    {"QueryLoco", "<Query System=\"1\"><Loco Address=\"1234\" Protocol=\"D4\"/></Query>", false},
    {"SetDecoder", "<Set System=\"1\"><Decoder Address=\"17\" Protocol=\"M\" Port=\"1\">1</Decoder></Set>",
     false},
    {"UnknownProtocol", "<Set System=\"1\"><Loco Address=\"3\" Protocol=\"M9\"/></Set>", true},
    {"NotXml", "<Set System=\"1\"><Loco Address=\"3\"", true},
};

void BM_RequestToAnswer(benchmark::State& state) {
    makeCatalogues();
    const Request& request = requests[state.range(0)];
    state.SetLabel(request.name);
    EchoService service;
    CountingHandler handler(service);
    const std::string line = request.line;
    std::string answer;
    for (auto _ : state) {
        answer = handler.executeXml(line);
        benchmark::DoNotOptimize(answer.data());
    }
    bool error = answer.find("Errors=\"1\"") != std::string::npos;
    if (answer.empty() || error != request.error)
        state.SkipWithError(("unexpected answer: " + answer).c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestToAnswer)->DenseRange(0, sizeof(requests) / sizeof(requests[0]) - 1);

void BM_EventToLine(benchmark::State& state) {
    makeCatalogues();
    EchoService service;
    CountingHandler handler(service);
    vorn::Pointer<LocoDto> loco = vorn::DynamicPointer<LocoDto>(
        new LocoDto(1234, vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("D4"))));
    loco->setDirection(DIRECTION_FORWARDS);
    loco->setSpeedStep(vorn::DynamicPointer<unsigned int>(new unsigned int(64)));
    loco->setFunction(0, 1);
    vorn::Pointer<EventDto> event = vorn::DynamicPointer<EventDto>(new EventDto(1, loco));
    for (auto _ : state) {
        handler.notifyEvent(event);
        benchmark::DoNotOptimize(handler.written);
    }
    if (handler.written == 0) state.SkipWithError("no event line");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventToLine);

} // namespace

BENCHMARK_MAIN();

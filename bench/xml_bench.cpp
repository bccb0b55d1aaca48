// Parsing and building of the two typical shapes of XML in the system: one protocol line and one
// formatted configuration file. Items are lines or files; bytes are those of the XML text.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "vorn/XmlBuilder.h"
#include "vorn/XmlConfig.h"
#include "vorn/XmlParser.h"

namespace {

// A Set request for a loco with speed and functions: about 200 bytes.
const std::string kZelLine =
    "<Set System=\"0\" Client=\"12\"><Loco Address=\"1234\" Protocol=\"DCC128\" Direction=\"forwards\" "
    "Name=\"BR 218 &#228;\"><Speed Step=\"64\" Base=\"128\"/><Function Number=\"0\" State=\"1\"/>"
    "<Function Number=\"3\" State=\"0\"/></Loco></Set>";

// A formatted configuration file of about 50 KB: systems with ports, timing values and decoders.
std::string configurationFile() {
    vorn::XmlConfig config("ZelService");
    config.set("Language", std::string("DE"));
    for (uint32_t system = 0; system < 59; ++system) {
        vorn::XmlConfig child("System");
        child.getXmlElement()->addAttribute("Id", std::to_string(system));
        child.set("Name", std::string("Anlage Nord \xE4") + std::to_string(system));
        child.set("Enabled", true);
        child.set("Port", system + 1);
        child.set("Address", 0xC000u + system, true);
        child.set("Timeout", 2500u, 3);
        child.set("Offset", -15, 1);
        child.set("Server", false, vorn::DataConverter::TRUE_FALSE);
        for (uint32_t decoder = 0; decoder < 8; ++decoder) {
            vorn::XmlConfig entry("Decoder");
            entry.set("Address", system * 100 + decoder);
            entry.set("Protocol", std::string("MM2"));
            child.getXmlElement()->addElement(entry.getXmlElement());
        }
        config.getXmlElement()->addElement(child.getXmlElement());
    }
    vorn::XmlBuilder builder(config.getXmlElement());
    builder.getDocument()->setFormated(true);
    builder.getDocument()->setWithHeader(true);
    std::ostringstream out;
    builder.build(out);
    return out.str();
}

const std::string& kConfigFile() {
    static const std::string text = configurationFile();
    return text;
}

vorn::Pointer<vorn::XmlDocument> parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in);
}

std::string build(vorn::Pointer<vorn::XmlDocument> document) {
    std::ostringstream out;
    vorn::XmlBuilder(document).build(out);
    return out.str();
}

void setCounters(benchmark::State& state, const std::string& text) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

void parseText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(text));
    }
    setCounters(state, text);
}

void buildText(benchmark::State& state, const std::string& text) {
    vorn::Pointer<vorn::XmlDocument> document = parse(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(build(document));
    }
    setCounters(state, text);
}

void parseAndBuildText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(build(parse(text)));
    }
    setCounters(state, text);
}

void BM_ZelLineParse(benchmark::State& state) {
    parseText(state, kZelLine);
}
void BM_ZelLineBuild(benchmark::State& state) {
    buildText(state, kZelLine);
}
void BM_ZelLineParseAndBuild(benchmark::State& state) {
    parseAndBuildText(state, kZelLine);
}
void BM_ConfigFileParse(benchmark::State& state) {
    parseText(state, kConfigFile());
}
void BM_ConfigFileBuild(benchmark::State& state) {
    buildText(state, kConfigFile());
}
void BM_ConfigFileParseAndBuild(benchmark::State& state) {
    parseAndBuildText(state, kConfigFile());
}

} // namespace

BENCHMARK(BM_ZelLineParse);
BENCHMARK(BM_ZelLineBuild);
BENCHMARK(BM_ZelLineParseAndBuild);
BENCHMARK(BM_ConfigFileParse);
BENCHMARK(BM_ConfigFileBuild);
BENCHMARK(BM_ConfigFileParseAndBuild);

BENCHMARK_MAIN();

// Parsing and building of the typical shapes of XML in the system: protocol lines and formatted
// configuration files. Items are lines or files; bytes are those of the XML text.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlConfig.h"
#include "vorn/xml/XmlParser.h"

namespace {

// A Set request for a loco with speed and functions: about 200 bytes.
const std::string kZelLine =
    "<Set System=\"0\" Client=\"12\"><Loco Address=\"1234\" Protocol=\"DCC128\" Direction=\"forwards\" "
    "Name=\"BR 218 &#228;\"><Speed Step=\"64\" Base=\"128\"/><Function Number=\"0\" State=\"1\"/>"
    "<Function Number=\"3\" State=\"0\"/></Loco></Set>";

// A formatted configuration file of about 50 KB: systems with ports, timing values and decoders.
std::string configurationFile() {
    // Builds the file in memory: 59 System children, each holding 8 Decoder entries (472 in all),
    // are filled and then appended to the ZelService root before the builder writes it out.
    vorn::XmlConfig config("ZelService");
    config.set("Language", std::string("DE"));
    for (uint32_t system = 0; system < 59; ++system) {
        vorn::XmlConfig child("System");
        // The Id is an attribute on the System element, while the values set below become child
        // elements, so the file mixes both forms.
        child.getXmlElement()->addAttribute("Id", std::to_string(system));
        child.set("Name", std::string("Anlage Nord \xE4") + std::to_string(system));
        child.set("Enabled", true);
        child.set("Port", system + 1);
        child.set("Address", 0xC000u + system, true);
        child.set("Timeout", 2500u, 3);
        child.set("Offset", -15, 1);
        child.set("Server", false, vorn::DataConverter::TRUE_FALSE);
        // Decoder addresses are system * 100 + decoder, e.g. system 3 gives 300 to 307, so they
        // are distinct across all systems.
        for (uint32_t decoder = 0; decoder < 8; ++decoder) {
            vorn::XmlConfig entry("Decoder");
            entry.set("Address", system * 100 + decoder);
            entry.set("Protocol", std::string("MM2"));
            child.getXmlElement()->addElement(entry.getXmlElement());
        }
        config.getXmlElement()->addElement(child.getXmlElement());
    }
    // The builder writes with line ends, indentation and the XML header, so the parse benchmarks
    // read a formatted file rather than one long line.
    vorn::XmlBuilder builder(config.getXmlElement());
    builder.getDocument()->setFormated(true);
    builder.getDocument()->setWithHeader(true);
    std::ostringstream out;
    builder.build(out);
    return out.str();
}

// The request a throttle sends most: one locomotive's speed and a function.
const std::string kSetLocoLine =
    "<Set System=\"1\"><Loco Address=\"1234\" Protocol=\"D4\"><Speed "
    "Direction=\"forwards\" Base=\"126\">64</Speed><Function Id=\"0\">1</Function>"
    "</Loco></Set>";

// A service configuration file of about 200 lines, as the service writes it: the server, six
// command stations with their track format settings and four feedback interfaces.
std::string serviceConfigurationFile() {
    // The text is assembled by hand in the service's own layout, with tabs for indentation and a
    // line end after each element.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Config>\n\t<Service>\n"
        "\t\t<Server>\n\t\t\t<Enabled>true</Enabled>\n\t\t\t<Port>51400</Port>\n\t\t</Server>\n"
        "\t\t<Systems>\n";
    // id is shared by both loops: the six Velmora stations get Ids 1 to 6, and the four Hsi88
    // interfaces continue with 7 to 10.
    int id = 1;
    for (int station = 0; station < 6; ++station, ++id) {
        text += "\t\t\t<Velmora Id=\"" + std::to_string(id) +
                "\">\n"
                "\t\t\t\t<Enabled>1</Enabled>\n\t\t\t\t<Port>" +
                std::to_string(station + 1) +
                "</Port>\n"
                "\t\t\t\t<ShortCircuitDelay>20</ShortCircuitDelay>\n"
                "\t\t\t\t<DefaultLocoProtocol>M2</DefaultLocoProtocol>\n"
                "\t\t\t\t<DefaultDecoderProtocol>M</DefaultDecoderProtocol>\n"
                "\t\t\t\t<SaveDecoderStates>1</SaveDecoderStates>\n"
                "\t\t\t\t<Protocols>\n\t\t\t\t\t<ShortRefresh>0</ShortRefresh>\n"
                "\t\t\t\t\t<ShortRefreshLimit>10</ShortRefreshLimit>\n"
                "\t\t\t\t\t<Motorola>\n\t\t\t\t\t\t<Dip1>0</Dip1>\n\t\t\t\t\t\t<Dip2>1</Dip2>\n"
                "\t\t\t\t\t\t<Dip3>0</Dip3>\n\t\t\t\t\t\t<MfdRefresh>0</MfdRefresh>\n"
                "\t\t\t\t\t\t<ReverseSwitch>0</ReverseSwitch>\n\t\t\t\t\t</Motorola>\n"
                "\t\t\t\t\t<Dcc>\n\t\t\t\t\t\t<ReverseSwitch>0</ReverseSwitch>\n\t\t\t\t\t</Dcc>\n"
                "\t\t\t\t\t<Quenor>\n\t\t\t\t\t\t<Enabled>1</Enabled>\n"
                "\t\t\t\t\t\t<CentralId>132191</CentralId>\n\t\t\t\t\t</Quenor>\n"
                "\t\t\t\t</Protocols>\n\t\t\t</Velmora>\n";
    }
    for (int feedback = 0; feedback < 4; ++feedback, ++id) {
        text += "\t\t\t<Hsi88 Id=\"" + std::to_string(id) +
                "\">\n\t\t\t\t<Enabled>1</Enabled>\n"
                "\t\t\t\t<PortType>usb</PortType>\n\t\t\t\t<Port>" +
                std::to_string(feedback + 1) +
                "</Port>\n"
                "\t\t\t\t<Moduls Port=\"Left\">4</Moduls>\n\t\t\t\t<Moduls Port=\"Middle\">2</Moduls>\n"
                "\t\t\t\t<Moduls Port=\"Right\">0</Moduls>\n\t\t\t</Hsi88>\n";
    }
    text += "\t\t</Systems>\n\t</Service>\n</Config>\n";
    return text;
}

// The function-local static builds the text on the first call and hands the same string to every
// later benchmark, so generation runs once per process and never inside a timed loop.
const std::string& kServiceConfigFile() {
    static const std::string text = serviceConfigurationFile();
    return text;
}

const std::string& kConfigFile() {
    static const std::string text = configurationFile();
    return text;
}

// Each call makes a fresh stream and parser, so the measured cost includes setting them up, and no
// state carries over from an earlier parse.
vorn::Pointer<vorn::XmlDocument> parse(const std::string& text) {
    std::istringstream in(text);
    vorn::XmlParser parser;
    return parser.parse(in);
}

// Each call makes a temporary builder over the given document and returns the whole text it wrote.
std::string build(vorn::Pointer<vorn::XmlDocument> document) {
    std::ostringstream out;
    vorn::XmlBuilder(document).build(out);
    return out.str();
}

// Items count one per iteration, whether a line or a file, and bytes are the input size times the
// iterations. The lines counter is the number of line ends plus one: a protocol line gives 1,
// while a file ending in a line end, like the service file, counts one more than its lines.
void setCounters(benchmark::State& state, const std::string& text) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n') + 1);
}

void parseText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // DoNotOptimize keeps the parsed document from being discarded unused. The returned
        // Pointer is dropped in each iteration, so any release it triggers is timed as well.
        benchmark::DoNotOptimize(parse(text));
    }
    setCounters(state, text);
}

// formated: written with line ends and indentation, as the service writes its configuration file.
void buildText(benchmark::State& state, const std::string& text, bool formated = false) {
    // The text is parsed once before the loop, so only building is timed.
    vorn::Pointer<vorn::XmlDocument> document = parse(text);
    // Formatting and the header are switched on only when asked; without them the output is
    // written without indentation or line ends.
    if (formated) {
        document->setFormated(true);
        document->setWithHeader(true);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(build(document));
    }
    setCounters(state, text);
}

void parseAndBuildText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // Times a full round trip: parsing the text and writing the resulting document back out.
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
void BM_SetLocoLineParse(benchmark::State& state) {
    parseText(state, kSetLocoLine);
}
void BM_SetLocoLineBuild(benchmark::State& state) {
    buildText(state, kSetLocoLine);
}
void BM_ServiceConfigParse(benchmark::State& state) {
    parseText(state, kServiceConfigFile());
}
void BM_ServiceConfigBuild(benchmark::State& state) {
    // Passes true so the service file is written back in its own formatted layout with its header.
    buildText(state, kServiceConfigFile(), true);
}
void BM_ConfigFileParse(benchmark::State& state) {
    parseText(state, kConfigFile());
}
void BM_ConfigFileBuild(benchmark::State& state) {
    // Uses the default unformatted build, so the text it produces is not laid out like the
    // formatted input whose size the counters report.
    buildText(state, kConfigFile());
}
void BM_ConfigFileParseAndBuild(benchmark::State& state) {
    parseAndBuildText(state, kConfigFile());
}

} // namespace

// Each benchmark is registered with the library's default iteration control.
BENCHMARK(BM_ZelLineParse);
BENCHMARK(BM_ZelLineBuild);
BENCHMARK(BM_ZelLineParseAndBuild);
BENCHMARK(BM_SetLocoLineParse);
BENCHMARK(BM_SetLocoLineBuild);
BENCHMARK(BM_ServiceConfigParse);
BENCHMARK(BM_ServiceConfigBuild);
BENCHMARK(BM_ConfigFileParse);
BENCHMARK(BM_ConfigFileBuild);
BENCHMARK(BM_ConfigFileParseAndBuild);

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();

// The decoder state file on any bytes, loaded as at the station's start. A file is read or refused
// with one of the two file messages; an entry that cannot be read is skipped with its console
// message, and the file is then kept aside as it was. What was loaded is saved, and that file loads again
// completely and saves to the same bytes; loading a file over the states it holds already changes nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "service_frame/StdOut.h"
#include "vorn/core/VornNls.h"
#include "vorn/log/LoggerWriter.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/DecoderMemory.h"
#include "zelservice/systems/ProgramPath.h"

namespace {

namespace fs = std::filesystem;

// Counts the console lines instead of printing them.
class CountingWriter : public vorn::LoggerWriter {
public:
    void writeMsg(vorn::Logger::LogLevel, const std::string&) override { ++lines; }
    std::atomic<int> lines{0};
};

fs::path directory;
vorn::Pointer<CountingWriter> console;

void removeDirectory() {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

std::string stateFile() {
    return DecoderMemory().getFileName();
}

void writeStateFile(const std::string& text) {
    std::ofstream out(stateFile(), std::ios_base::binary | std::ios_base::trunc);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios_base::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string readStateFile() {
    return readFile(stateFile());
}

std::string saved(DecoderMemory& memory) {
    memory.save();
    return readStateFile();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::random_device random;
    do {
        directory = fs::temp_directory_path() / ("zel-decoder-fuzz-" + std::to_string(random()));
    } while (!fs::create_directory(directory));
    std::atexit(removeDirectory);
    ProgramPath::set((directory / "ZelService").string());

    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("EN")));
    ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("EN")));
    console = vorn::DynamicPointer<CountingWriter>(new CountingWriter());
    StdOut::pStdOut = vorn::DynamicPointer<StdOut>(
        new StdOut(true, ZelNls::pNls, vorn::Pointer<vorn::LoggerWriter>(console)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    writeStateFile(input);
    DecoderMemory memory;
    const int linesAtStart = console->lines;
    try {
        const bool whole = memory.load();
        fuzz::check(whole == (console->lines == linesAtStart), "a skipped entry not told as such", input);
    } catch (const ZelException& e) {
        fuzz::check(e.getMessageId() == ZelNls::XML_PARSE_ERROR ||
                        e.getMessageId() == ZelNls::DECODERS_TAG_MISSING,
                    "a refused file with another message", e.what());
        return 0;
    }
    if (console->lines != linesAtStart) {
        // As the station does: what the file held beyond the states read is kept, byte for byte.
        const std::string kept = memory.keepUnreadFile();
        fuzz::check(readFile(kept) == input, "the kept file differs", input);
        fs::remove(kept);
    }
    const std::string first = saved(memory);

    DecoderMemory restarted;
    const int linesBefore = console->lines;
    try {
        restarted.load();
    } catch (const ZelException& e) {
        fuzz::fail("the saved file is refused", std::string(e.what()) + "\n" + first);
    }
    fuzz::check(console->lines == linesBefore, "an entry of the saved file is skipped", first);
    fuzz::check(saved(restarted) == first, "the states change through the file",
                first + "\n" + readStateFile());

    memory.load();
    fuzz::check(saved(memory) == first, "loading the file again changes the states",
                first + "\n" + readStateFile());
    return 0;
}

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "service_frame/ConfigMeta.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/TestSystem.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlBuilder.h"
#include "zelservice/frame/SystemMakers.h"
#include "zelservice/frame/ZelService.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/ZelServiceListener.h"

namespace service_test {

// Generous: only a safety net for a loaded machine and the sanitizer build.
const std::chrono::seconds patience(60);

inline std::string oneLine(vorn::Pointer<vorn::XmlElement> element) {
    std::ostringstream out;
    vorn::XmlBuilder(element).build(out);
    return out.str();
}

// Takes over standard output, where the service's console messages go, and keeps its lines.
class ConsoleCapture : public std::streambuf {
public:
    ConsoleCapture() : previous(std::cout.rdbuf(this)) {}
    ~ConsoleCapture() override { std::cout.rdbuf(previous); }

    std::vector<std::string> getLines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    // Waits until count lines that start with prefix have come; false after the time-out.
    bool await(const std::string& prefix, std::size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] {
            std::size_t seen = 0;
            for (const std::string& line : lines) {
                seen += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
            }
            return seen >= count;
        });
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::streamsize i = 0; i < count; ++i) {
            if (text[i] == '\n') {
                lines.push_back(partial);
                partial.clear();
            } else {
                partial += text[i];
            }
        }
        changed.notify_all();
        return count;
    }

private:
    std::streambuf* previous;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::string partial;
};

// A protocol handler's stand-in that keeps every event as its XML line.
class RecordingListener : public ZelServiceListener {
public:
    void notifyEvent(vorn::Pointer<EventDto> event) override {
        std::string line = oneLine(event->toXml());
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(line);
    }

    std::vector<std::string> getEvents() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::vector<std::string> events;
};

// A service whose program lies in a temporary directory and whose systems are test systems: type 1
// entries become systems of the power, control, switch and program groups, type 2 entries feedback
// systems. Standard output is captured meanwhile.
class ServiceFixture {
public:
    TempDirectory directory;
    ConsoleCapture console;
    // The systems made so far by id; a restart replaces them.
    std::map<uint32_t, vorn::Pointer<TestSystem>> made;
    // Every system made, in the order made.
    std::vector<vorn::Pointer<TestSystem>> history;
    // The configuration entry each system was made from, by id.
    std::map<uint32_t, vorn::Pointer<ConfigSystem>> entries;
    // Runs on each new system before the service gets it.
    std::function<void(TestSystem&)> configure;
    std::mutex madeLock;

    std::string programPath() const { return directory.file("ZelService"); }

    void writeConfig(const std::string& text) { writeFile(directory.file("ZelService.xml"), text); }

    SystemMakers testMakers() {
        SystemMakers makers;
        makers.enter(VELMORA, [this](vorn::Pointer<ConfigSystem> entry, uint32_t id) {
            return make(entry, id, VELMORA,
                        {ZelServiceInterface::POWER, ZelServiceInterface::CONTROL,
                         ZelServiceInterface::SWITCH, ZelServiceInterface::PROGRAM});
        });
        makers.enter(HSI88, [this](vorn::Pointer<ConfigSystem> entry, uint32_t id) {
            return make(entry, id, HSI88, {ZelServiceInterface::FEEDBACK});
        });
        return makers;
    }

    vorn::Pointer<ZelService> makeService(const std::string& metaText = "<Meta/>") {
        vorn::Pointer<ConfigMeta> meta = vorn::DynamicPointer<ConfigMeta>(new ConfigMeta(metaText));
        return vorn::DynamicPointer<ZelService>(new ZelService(programPath(), meta, testMakers()));
    }

    vorn::Pointer<TestSystem> system(uint32_t id) {
        std::lock_guard<std::mutex> lock(madeLock);
        return made.at(id);
    }

private:
    vorn::Pointer<DigitalSystem> make(vorn::Pointer<ConfigSystem> entry, uint32_t id,
                                      DigitalSystem::SystemType type,
                                      std::set<ZelServiceInterface::FunctionGroup> groups) {
        vorn::Pointer<TestSystem> system = vorn::DynamicPointer<TestSystem>(new TestSystem(id, type));
        system->groups = groups;
        system->name = type == VELMORA ? "Velmora" : "HSI-88";
        if (configure) {
            configure(*system);
        }
        std::lock_guard<std::mutex> lock(madeLock);
        made[id] = system;
        entries[id] = entry;
        history.push_back(system);
        return system;
    }
};

} // namespace service_test

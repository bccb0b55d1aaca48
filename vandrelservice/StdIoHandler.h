#pragma once

#include <istream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Mutex.h"
#include "vorn/xml/XmlElement.h"

class VandrelService;

// VandrelService's console requests for ZelSuite: one XML request a line on standard input, one
// Response line each on the console output. Shutdown ends the loop; Query asks the port's name, the
// number of programs on it, the service's or the driver's version.
class StdIoHandler : public vorn::Runnable {
public:
    StdIoHandler(VandrelService& owner, std::istream& commands);
    ~StdIoHandler() override;

    // Until a Shutdown request, the end of the input or a failure to read it.
    void run() override;

    // The answer line to one request line.
    std::string executeXml(std::string line);
    vorn::Pointer<vorn::XmlElement> handleRequest(vorn::Pointer<vorn::XmlElement> request);
    vorn::Pointer<vorn::XmlElement> handleQueryCmd(vorn::Pointer<vorn::XmlElement> request);
    void response(std::string text);

    bool isStopped() const { return stop; }

private:
    static vorn::Logger logger;

    vorn::Mutex mutex;
    // Written and read on the thread of run only.
    bool stop;
    VandrelService& service;
    std::istream& input;
};

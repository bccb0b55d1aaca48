#pragma once

#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "SimulatedLayout.h"
#include "zelsuite/main/ZelSuiteView.h"

// ZelSuite end to end: its main window connected to the real ZelService, which runs in a program
// directory of the test's own on velmora-sim as system 1 (ZelUsb1) and, when asked for, on hsi88-sim
// as system 2 (HsiUsb1, one module on the left bus). The end closes the window first, then stops the
// programs and removes the directory with the suite's configuration and texts.
class SuiteOnLayout {
public:
    // What the layout has beside the station.
    struct Parts {
        // The packets the station decodes go to its track log.
        bool trackLog = false;
        // hsi88-sim as the feedback system.
        bool feedback = false;
        // The station offers mfx decoders (the decoder finder).
        bool quenor = false;
    };

    SuiteOnLayout();
    ~SuiteOnLayout();
    SuiteOnLayout(const SuiteOnLayout&) = delete;
    SuiteOnLayout& operator=(const SuiteOnLayout&) = delete;

    // Starts the simulators and ZelService on them; false when one did not come up (getErrors says why).
    bool startLayout(const Parts& parts);
    // The main window of a suite file that lists the service, at the size the program gives it, shown.
    void openWindow();

    ZelSuiteView& window() { return *shown; }
    SimulatedLayout& layout() { return *simulated; }
    std::string getErrors() const { return simulated->getErrors(); }

private:
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<SimulatedLayout> simulated;
    std::unique_ptr<ZelSuiteView> shown;
};

#include "SuiteOnLayout.h"

#include <cstdint>

#include "FakeServices.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"

SuiteOnLayout::SuiteOnLayout()
    : dir(std::make_unique<TestProgramDir>()), simulated(std::make_unique<SimulatedLayout>(*dir)) {}

SuiteOnLayout::~SuiteOnLayout() {
    // The window goes before the programs it talks to, and the layout before the directory it
    // refers to. The global SuiteNls pointer is cleared last.
    shown.reset();
    simulated.reset();
    suiteConfig.setNull();
    dir.reset();
    SuiteNls::pSuiteNls = nullptr;
}

bool SuiteOnLayout::startLayout(const Parts& parts) {
    // The feedback simulator starts only when asked for. Either start failing returns before the
    // service is started.
    if (!simulated->startStation(1, parts.trackLog) || (parts.feedback && !simulated->startFeedback(1))) {
        return false;
    }
    return simulated->startService([&parts](uint32_t port) {
        std::string systems = "<Velmora Id=\"1\"><Enabled>1</Enabled><Port>1</Port>";
        if (parts.quenor) {
            systems += "<Protocols><Quenor><Enabled>1</Enabled></Quenor></Protocols>";
        }
        systems += "</Velmora>";
        if (parts.feedback) {
            systems += "<Hsi88 Id=\"2\"><Enabled>1</Enabled><PortType>USB</PortType><Port>1</Port>"
                       "<Moduls Port=\"Left\">1</Moduls><Moduls Port=\"Middle\">0</Moduls>"
                       "<Moduls Port=\"Right\">0</Moduls></Hsi88>";
        }
        return "<Config><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
               "</Port><Binding>127.0.0.1</Binding></Server><Systems>" + systems +
               "</Systems></Service></Config>";
    });
}

void SuiteOnLayout::openWindow() {
    shown = openWindowOn(*dir, simulated->getPort());
}

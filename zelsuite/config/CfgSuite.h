#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zel_client/CfgSystem.h"
#include "zelsuite/config/CfgSuiteService.h"

// The suite's own settings: the Suite element of "ZelSuite.xml".
class CfgSuite : public zel_client::CfgSystem {
public:
    // Reads the element; a missing value keeps its default. The element must hold Services.
    explicit CfgSuite(vorn::Pointer<vorn::XmlElement> element);
    ~CfgSuite() override;

    // A new Suite element holding every value, the empty language code and an empty list included.
    vorn::Pointer<vorn::XmlElement> toXml() override;

    std::string getNls() const { return nls; }
    void setNls(std::string value) { nls = std::move(value); }
    bool isStartZelService() const { return startZelService; }
    void setStartZelService(bool value) { startZelService = value; }
    bool isStartVandrel() const { return startVandrel; }
    void setStartVandrel(bool value) { startVandrel = value; }
    uint32_t getShownFeedbackElements() const { return shownFeedbackElements; }
    void setShownFeedbackElements(uint32_t value) { shownFeedbackElements = value; }
    uint32_t getShownKeyboardElements() const { return shownKeyboardElements; }
    void setShownKeyboardElements(uint32_t value) { shownKeyboardElements = value; }
    // The services in file order; callers change the entries in place.
    std::vector<vorn::Pointer<CfgSuiteService>>& getServices() { return services; }

private:
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    static vorn::Logger logger;

    std::string nls;
    bool startZelService;
    bool startVandrel;
    uint32_t shownFeedbackElements;
    uint32_t shownKeyboardElements;
    std::vector<vorn::Pointer<CfgSuiteService>> services;
};

// The running program's settings: loaded by the program entry, read and changed by the views and
// dialogs on the GUI thread, saved through ConfigManager.
extern vorn::Pointer<CfgSuite> suiteConfig;

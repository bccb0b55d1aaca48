/*
 * Holds the start-up settings from a Meta element: language code, XML message flag, configuration
 * file name and console input flag. Both constructors start from init's defaults. The text
 * constructor parses its argument as XML, applies the main element through update, and records in
 * understood whether a Meta element was applied. toXml writes all four settings back as
 * attributes, with the flags in yes/no form.
 */
#include "zelservice/vocabulary/ConfigMeta.h"

#include <sstream>
#include <utility>

#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "vorn/XmlAttribute.h"
#include "vorn/XmlDocument.h"
#include "vorn/XmlParser.h"

vorn::Logger ConfigMeta::logger = vorn::Logger::getInstance(vorn::Logger::ALL, "ConfigMeta");

ConfigMeta::ConfigMeta() {
    init();
}

ConfigMeta::ConfigMeta(std::string text) {
    init();
    // Reset after init set it true, so it only becomes true once a Meta main element has been
    // applied. A parse error, a missing main element or another root name leaves it false.
    understood = false;
    try {
        std::istringstream stream(text);
        vorn::XmlParser parser;
        vorn::Pointer<vorn::XmlDocument> document = parser.parse(stream);
        vorn::Pointer<vorn::XmlElement> main = document->getMainElement();
        // update runs only for a Meta root; if it throws part way, the settings read before the
        // throw stay.
        if (!main.isNull() && main->getName() == "Meta") {
            update(main);
            understood = true;
        }
    } catch (vorn::Exception&) {
        // A bad argument is no reason to stay down: the service runs with what could be read.
    }
}

ConfigMeta::~ConfigMeta() = default;

void ConfigMeta::init() {
    languageCode = vorn::LanguageCode();
    xmlMessages = false;
    configFileName.clear();
    consoleInput = false;
    understood = true;
}

// Every attribute is optional, and an absent one keeps the current value, so update layers onto
// the defaults or onto earlier values.
void ConfigMeta::update(vorn::Pointer<vorn::XmlElement> element) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute("LanguageCode");
    if (!attribute.isNull()) {
        languageCode = attribute->getValue();
    }
    attribute = element->getAttribute("XmlMessages");
    if (!attribute.isNull()) {
        xmlMessages = vorn::DataConverter::toBool(attribute->getValue());
    }
    attribute = element->getAttribute("ConfigFileName");
    if (!attribute.isNull()) {
        configFileName = attribute->getValue();
    }
    attribute = element->getAttribute("ConsoleInput");
    if (!attribute.isNull()) {
        consoleInput = vorn::DataConverter::toBool(attribute->getValue());
    }
}

// Builds a new element on each call and always writes all four attributes, defaults included, so
// the result can be read back through update.
vorn::Pointer<vorn::XmlElement> ConfigMeta::toXml() {
    vorn::Pointer<vorn::XmlElement> element(
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Meta")));
    element->addAttribute("LanguageCode", languageCode.toString());
    element->addAttribute("XmlMessages",
                          vorn::DataConverter::toStr(xmlMessages, vorn::DataConverter::YES_NO));
    element->addAttribute("ConfigFileName", configFileName);
    element->addAttribute("ConsoleInput",
                          vorn::DataConverter::toStr(consoleInput, vorn::DataConverter::YES_NO));
    return element;
}

/*
 * Reads and writes a service's start-up settings held in one Meta element. init sets the defaults,
 * the text constructor parses the argument and hands a Meta root to update, and toXml writes all
 * four attributes back in the order of attributeNames. When a boolean does not convert, readSwitch
 * records its name and raw value before the exception leaves update, so describeNotUnderstood can
 * later name it and the attributes that were never reached.
 */
#include "service_frame/ConfigMeta.h"

#include <cstddef>
#include <sstream>
#include <utility>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlParser.h"

vorn::Logger ConfigMeta::logger = vorn::Logger::getInstance(vorn::Logger::ALL, "ConfigMeta");

const char* const ConfigMeta::attributeNames[4] = {"LanguageCode", "XmlMessages", "ConfigFileName",
                                                   "ConsoleInput"};

ConfigMeta::ConfigMeta() {
    init();
}

ConfigMeta::ConfigMeta(std::string text) {
    init();
    // Set false before parsing so that a parse failure, a missing main element, a root of another
    // name or a throwing update all leave it false.
    understood = false;
    try {
        std::istringstream stream(text);
        vorn::XmlParser parser;
        vorn::Pointer<vorn::XmlDocument> document = parser.parse(stream);
        vorn::Pointer<vorn::XmlElement> main = document->getMainElement();
        if (!main.isNull() && main->getName() == "Meta") {
            update(main);
            // Reached only when update did not throw.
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
    // True here, so a default-constructed object reports the argument as understood.
    understood = true;
    notUnderstood.clear();
    notUnderstoodValue.clear();
}

void ConfigMeta::update(vorn::Pointer<vorn::XmlElement> element) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(attributeNames[0]);
    if (!attribute.isNull()) {
        languageCode = attribute->getValue();
    }
    // When this throws, languageCode keeps the value already assigned above, while ConfigFileName
    // and ConsoleInput are never read.
    readSwitch(element, attributeNames[1], xmlMessages);
    attribute = element->getAttribute(attributeNames[2]);
    if (!attribute.isNull()) {
        configFileName = attribute->getValue();
    }
    readSwitch(element, attributeNames[3], consoleInput);
}

void ConfigMeta::readSwitch(const vorn::Pointer<vorn::XmlElement>& element, const char* name, bool& value) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    if (attribute.isNull()) {
        return;
    }
    try {
        value = vorn::DataConverter::toBool(attribute->getValue());
    } catch (const vorn::DataConverterException&) {
        // Recorded before rethrowing; a plain throw passes on the same DataConverterException
        // object.
        notUnderstood = name;
        notUnderstoodValue = attribute->getValue();
        throw;
    }
}

std::string ConfigMeta::describeNotUnderstood() const {
    if (notUnderstood.empty()) {
        return "";
    }
    std::vector<std::string> left;
    // Collects the failing name and every name after it. Example: notUnderstood "XmlMessages"
    // gives XmlMessages, ConfigFileName, ConsoleInput. notUnderstood is only set by readSwitch
    // with a name from attributeNames, so left is never empty and front is valid.
    for (const char* name : attributeNames) {
        if (!left.empty() || notUnderstood == name) {
            left.push_back(name);
        }
    }
    std::string names = left.front();
    for (std::size_t i = 1; i < left.size(); ++i) {
        // The last name is joined by " and ", the others by ", ". With three names, i=1 adds ",
        // ConfigFileName" and i=2 adds " and ConsoleInput".
        names += (i + 1 == left.size() ? " and " : ", ") + left[i];
    }
    return "attribute " + notUnderstood + "='" + notUnderstoodValue + "' of the argument not understood; " +
           names + (left.size() == 1 ? " keeps its default" : " keep their defaults");
}

// All four attributes are written, defaults included, and booleans use the YES_NO form, so the
// result can be read back by the text constructor.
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

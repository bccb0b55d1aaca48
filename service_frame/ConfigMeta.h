#pragma once

#include <string>

#include "vorn/core/LanguageCode.h"
#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/xml/Configuration.h"
#include "vorn/xml/XmlElement.h"

// The start-up settings of a service, given on its command line as one Meta element, e.g.
// <Meta LanguageCode='DE' XmlMessages='1' ConfigFileName='Layout' ConsoleInput='0'/>.
class ConfigMeta : public vorn::Configuration {
public:
    ConfigMeta();
    // Reads the settings from the argument text; a text that does not parse is dropped and leaves
    // whatever was read up to the failure, which isUnderstood and getNotUnderstood tell.
    explicit ConfigMeta(std::string text);
    ~ConfigMeta() override;

    void init();

    // The attributes in the order update reads them.
    static const char* const attributeNames[4];

    // Reads the attributes present, in the order of attributeNames; a boolean that does not convert
    // throws and leaves it and the later ones untouched.
    void update(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> toXml() override;

    vorn::LanguageCode getLanguageCode() const { return languageCode; }
    bool isXmlMessages() const { return xmlMessages; }
    // As given, blanks included.
    std::string getConfigFileName() const { return configFileName; }
    bool isConsoleInput() const { return consoleInput; }
    // False when the argument text was no Meta element whose values all converted.
    bool isUnderstood() const { return understood; }
    // The attribute whose value did not convert, and that value; empty when none failed.
    std::string getNotUnderstood() const { return notUnderstood; }
    std::string getNotUnderstoodValue() const { return notUnderstoodValue; }
    // For the user, when an attribute was not understood: which, and which settings therefore keep
    // their defaults ("attribute XmlMessages='maybe' of the argument not understood; XmlMessages,
    // ConfigFileName and ConsoleInput keep their defaults"); empty otherwise.
    std::string describeNotUnderstood() const;

private:
    // A boolean attribute, when present.
    void readSwitch(const vorn::Pointer<vorn::XmlElement>& element, const char* name, bool& value);

    static vorn::Logger logger;

    vorn::LanguageCode languageCode;
    bool xmlMessages;
    std::string configFileName;
    bool consoleInput;
    bool understood;
    std::string notUnderstood;
    std::string notUnderstoodValue;
};

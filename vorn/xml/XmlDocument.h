#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

namespace vorn {

// A document: an unnamed root element holding the main element and whatever stands beside it, plus
// the settings of the header and of the written form. Only the parser and the builder reach the root.
class XmlDocument {
public:
    XmlDocument();
    // Adds mainElement to the root as the main element.
    explicit XmlDocument(Pointer<XmlElement> mainElement);
    virtual ~XmlDocument();

    // The root's first child element; null when there is none.
    Pointer<XmlElement> getMainElement();

    void setFormated(bool formated);
    bool getFormated() const;
    void setWithHeader(bool withHeader);
    bool getWithHeader() const;
    // The version times ten: 10 is 1.0.
    void setXmlVersion(unsigned int version);
    unsigned int getXmlVersion() const;
    void setEncoding(std::string encoding);
    std::string getEncoding() const;
    void setStandAlone(bool standAlone);
    bool getStandAlone() const;

private:
    friend class XmlParser;
    friend class XmlBuilder;

    void init();

    Pointer<XmlElement> root;
    bool formated;
    bool withHeader;
    unsigned int version;
    std::string encoding;
    bool standAlone;
};

} // namespace vorn

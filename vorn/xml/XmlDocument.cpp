/*
 * Holds a document's root element and its output settings. Both constructors run init, so every
 * document starts unformatted, without header, as version 1.0 (stored as 10), encoded ISO-8859-1
 * and standalone. The builder reads these settings through the getters.
 */
#include "vorn/xml/XmlDocument.h"

#include <utility>

#include "vorn/core/Exception.h"

namespace vorn {

XmlDocument::XmlDocument() {
    init();
}

XmlDocument::XmlDocument(Pointer<XmlElement> mainElement) {
    // The null check comes first, so a null main element throws before any root is built.
    if (mainElement.isNull()) {
        throw NullPointerException();
    }
    init();
    root->addElement(mainElement);
}

XmlDocument::~XmlDocument() = default;

void XmlDocument::init() {
    // The nameless constructor marks this element as root; the builder writes its content without
    // a tag of its own.
    root = DynamicPointer<XmlElement>(new XmlElement());
    formated = false;
    withHeader = false;
    version = 10;
    encoding = "ISO-8859-1";
    standAlone = true;
}

// Null for a document made with the default constructor while nothing has been added to its root.
Pointer<XmlElement> XmlDocument::getMainElement() {
    return root->getFirstElement();
}

void XmlDocument::setFormated(bool value) {
    formated = value;
}

bool XmlDocument::getFormated() const {
    return formated;
}

void XmlDocument::setWithHeader(bool value) {
    withHeader = value;
}

bool XmlDocument::getWithHeader() const {
    return withHeader;
}

void XmlDocument::setXmlVersion(unsigned int value) {
    version = value;
}

unsigned int XmlDocument::getXmlVersion() const {
    return version;
}

void XmlDocument::setEncoding(std::string value) {
    encoding = std::move(value);
}

std::string XmlDocument::getEncoding() const {
    return encoding;
}

void XmlDocument::setStandAlone(bool value) {
    standAlone = value;
}

bool XmlDocument::getStandAlone() const {
    return standAlone;
}

} // namespace vorn

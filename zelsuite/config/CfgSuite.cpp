/*
 * Maps the Suite element of the suite file to fields and back. The constructor runs parseXml,
 * which sets defaults first and then overrides each value whose child element is present. toXml
 * writes every field into a new Suite element, followed by a Services list built from each
 * CfgSuiteService's own toXml. The suiteConfig pointer holds the loaded object for the rest of the
 * program.
 */
#include "zelsuite/config/CfgSuite.h"

#include "vorn/DataConverter.h"

// Null until it is assigned. FeedbackMonitorDlg's constructor dereferences it for the page size,
// so it must be set before any such dialog is built.
vorn::Pointer<CfgSuite> suiteConfig;

vorn::Logger CfgSuite::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "CfgSuite");

CfgSuite::CfgSuite(vorn::Pointer<vorn::XmlElement> element) {
    parseXml(element);
}

CfgSuite::~CfgSuite() = default;

void CfgSuite::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    // Defaults are set here rather than in an initializer list. A file without these elements
    // gives both starts off, 16 feedback elements and 32 keyboard elements.
    startZelService = false;
    startVandrel = false;
    shownFeedbackElements = 16;
    shownKeyboardElements = 32;
    vorn::Pointer<vorn::XmlElement> value = element->getElement("Nls");
    if (!value.isNull()) {
        nls = value->getFirstValue();
    }
    value = element->getElement("StartZelService");
    if (!value.isNull()) {
        startZelService = vorn::DataConverter::toBool(value->getFirstValue());
    }
    value = element->getElement("StartVandrel");
    if (!value.isNull()) {
        startVandrel = vorn::DataConverter::toBool(value->getFirstValue());
    }
    value = element->getElement("ShownFeedbackElements");
    if (!value.isNull()) {
        shownFeedbackElements = vorn::DataConverter::toUnsignedInt(value->getFirstValue());
    }
    value = element->getElement("ShownKeyboardElements");
    if (!value.isNull()) {
        shownKeyboardElements = vorn::DataConverter::toUnsignedInt(value->getFirstValue());
    }
    // A Suite without Services is no suite file: the null pointer throws.
    vorn::Pointer<vorn::XmlElement> list = element->getElement("Services");
    // Each Service element becomes one entry, in document order. parseXml runs once, from the
    // constructor, so the list is appended to without being cleared first.
    vorn::XmlElementIterator entries = list->getElementIterator("Service");
    while (entries.hasMore()) {
        services.push_back(vorn::DynamicPointer<CfgSuiteService>(new CfgSuiteService(entries.next())));
    }
}

vorn::Pointer<vorn::XmlElement> CfgSuite::toXml() {
    using vorn::DataConverter;
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Suite"));
    element->addElement("Nls")->addValue(nls);
    element->addElement("StartZelService")
        ->addValue(DataConverter::toStr(startZelService, DataConverter::ONE_ZERO));
    element->addElement("StartVandrel")
        ->addValue(DataConverter::toStr(startVandrel, DataConverter::ONE_ZERO));
    element->addElement("ShownFeedbackElements")->addValue(DataConverter::toStr(shownFeedbackElements));
    element->addElement("ShownKeyboardElements")->addValue(DataConverter::toStr(shownKeyboardElements));
    vorn::Pointer<vorn::XmlElement> list =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Services"));
    // Entries are written in list order, so a load followed by a save keeps the file's order of
    // services.
    for (const vorn::Pointer<CfgSuiteService>& service : services) {
        list->addElement(service->toXml());
    }
    element->addElement(list);
    return element;
}

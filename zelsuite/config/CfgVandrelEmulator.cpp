/*
 * Keeps the Emulator element so it can be written back without losing what the suite does not
 * edit. The Mode text is mapped to a code but also kept verbatim, RailwareFix is held as read, and
 * FunctionGroup children are sorted into four slots by their type. toXml writes Mode and
 * RailwareFix only when flagged present. It then writes the filled group slots in the fixed order
 * power, control, switch, feedback.
 */
#include "zelsuite/config/CfgVandrelEmulator.h"

vorn::Logger CfgVandrelEmulator::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "CfgVandrelEmulator");

CfgVandrelEmulator::CfgVandrelEmulator() : mode(MODE_OTHER), modePresent(false), railwareFixPresent(false) {}

CfgVandrelEmulator::~CfgVandrelEmulator() = default;

void CfgVandrelEmulator::setMode(uint32_t value) {
    mode = value;
    // Choosing mode 0 does not mark Mode present, so a file without Mode still writes none.
    // Choosing either known mode always marks it present.
    if (value == MODE_6051 || value == MODE_IB) {
        modePresent = true;
    }
}

void CfgVandrelEmulator::parseXml(vorn::Pointer<vorn::XmlElement> element) {
    mode = MODE_OTHER;
    if (element.isNull()) {
        return;
    }
    modePresent = false;
    modeText.clear();
    vorn::Pointer<vorn::XmlElement> value = element->getElement("Mode");
    if (!value.isNull()) {
        modePresent = true;
        modeText = value->getFirstValue();
        // "IB" and "INTELLIBOX" both map to MODE_IB, but toXml writes "IB" back. Any other text
        // stays MODE_OTHER, with modeText kept so it can be written unchanged.
        if (modeText == "IB" || modeText == "INTELLIBOX") {
            mode = MODE_IB;
        } else if (modeText == "6051") {
            mode = MODE_6051;
        }
    }
    railwareFixPresent = false;
    railwareFix.clear();
    value = element->getElement("RailwareFix");
    if (!value.isNull()) {
        railwareFixPresent = true;
        railwareFix = value->getFirstValue();
    }
    power = vorn::Pointer<CfgVandrelFunctionGroup>();
    control = vorn::Pointer<CfgVandrelFunctionGroup>();
    switchGroup = vorn::Pointer<CfgVandrelFunctionGroup>();
    feedback = vorn::Pointer<CfgVandrelFunctionGroup>();
    // A later group of the same type replaces an earlier one. Groups of no known type go into no
    // slot, so they are not written back.
    vorn::XmlElementIterator groups = element->getElementIterator("FunctionGroup");
    while (groups.hasMore()) {
        vorn::Pointer<CfgVandrelFunctionGroup> group =
            vorn::DynamicPointer<CfgVandrelFunctionGroup>(new CfgVandrelFunctionGroup(groups.next()));
        switch (group->getType()) {
        case CfgVandrelFunctionGroup::TYPE_POWER:
            power = group;
            break;
        case CfgVandrelFunctionGroup::TYPE_CONTROL:
            control = group;
            break;
        case CfgVandrelFunctionGroup::TYPE_SWITCH:
            switchGroup = group;
            break;
        case CfgVandrelFunctionGroup::TYPE_FEEDBACK:
            feedback = group;
            break;
        default:
            break;
        }
    }
}

vorn::Pointer<vorn::XmlElement> CfgVandrelEmulator::toXml() {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Emulator"));
    if (modePresent) {
        switch (mode) {
        case MODE_6051:
            element->addElement("Mode")->addValue("6051");
            break;
        case MODE_IB:
            element->addElement("Mode")->addValue("IB");
            break;
        default:
            element->addElement("Mode")->addValue(modeText);
            break;
        }
    }
    if (railwareFixPresent) {
        element->addElement("RailwareFix")->addValue(railwareFix);
    }
    // Empty slots are skipped, and the output order is this fixed one, not the order of the file.
    for (vorn::Pointer<CfgVandrelFunctionGroup> group : {power, control, switchGroup, feedback}) {
        if (!group.isNull()) {
            element->addElement(group->toXml());
        }
    }
    return element;
}

/*
 * Reads one track from its element and builds a ProgramProtocol for each ProgramProtocol child.
 * The protocols are kept in a map keyed by id, which getProgramProtocols turns into an array in id
 * order. The description sets track 0 apart from the numbered programming tracks.
 */
#include "zel_client/model/ProgramTrack.h"

#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlIterator.h"
#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ProgramTrack::ProgramTrack(vorn::Pointer<vorn::XmlElement> element) {
    id = vorn::DataConverter::toUnsignedInt(element->getAttribute("Id")->getValue());
    vorn::Pointer<vorn::XmlAttribute> finder = element->getAttribute("QuenorFinder");
    if (!finder.isNull()) {
        quenorFinder = vorn::DataConverter::toBool(finder->getValue());
    }
    vorn::XmlElementIterator children = element->getElementIterator("ProgramProtocol");
    while (children.hasMore()) {
        vorn::Pointer<ProgramProtocol> protocol =
            vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol(children.next()));
        // Keyed by id, so a duplicate id replaces the earlier protocol, and the map's key order,
        // not document order, fixes the array order.
        protocols[protocol->getId()] = protocol;
    }
}

ProgramTrack::~ProgramTrack() = default;

unsigned int ProgramTrack::getId() {
    return id;
}

bool ProgramTrack::isQuenorFinder() {
    return quenorFinder;
}

std::string ProgramTrack::getDescription() {
    if (id == 0) {
        return ZelNls::msg(ZelNls::MAIN_TRACK);
    }
    // The track number follows the catalogue text after a single space; for example, track 2 gives
    // that text, a space and "2".
    return ZelNls::msg(ZelNls::PROGRAMMING_TRACK) + " " + vorn::DataConverter::toStr(id);
}

vorn::Pointer<vorn::Pointer<ProgramProtocol>> ProgramTrack::getProgramProtocols() {
    return vorn::DataConverter::mapValuesToArray(protocols);
}

} // namespace zel_client

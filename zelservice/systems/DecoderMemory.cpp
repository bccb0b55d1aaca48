#include "zelservice/systems/DecoderMemory.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "service_frame/StdOut.h"
#include "vorn/core/AtomicFile.h"
#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "vorn/text/SplitPath.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlIterator.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/ProgramPath.h"
#include "zelservice/vocabulary/DecoderDto.h"

namespace {

// Errors of creating the file in its directory, as opposed to errors while its bytes go to disk.
bool isOpenError(uint32_t code) {
    switch (static_cast<std::errc>(code)) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::read_only_file_system:
    case std::errc::no_such_file_or_directory:
    case std::errc::not_a_directory:
    case std::errc::is_a_directory:
    case std::errc::filename_too_long:
    case std::errc::too_many_symbolic_link_levels:
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
    case std::errc::text_file_busy:
        return true;
    default:
        return false;
    }
}

} // namespace

vorn::Logger DecoderMemory::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "DecoderMemory");

vorn::Pointer<DecoderDto> DecoderMemory::getDecoder(unsigned int address,
                                                    vorn::Pointer<DecoderProtocol> protocol, bool create) {
    std::string key = makeKey(address, *protocol);
    std::map<std::string, vorn::Pointer<DecoderDto>>::iterator found = decoders.find(key);
    if (found != decoders.end()) {
        return found->second;
    }
    if (!create) {
        return vorn::Pointer<DecoderDto>();
    }
    vorn::Pointer<DecoderDto> decoder = vorn::DynamicPointer<DecoderDto>(new DecoderDto(address, protocol));
    decoders[key] = decoder;
    return decoder;
}

void DecoderMemory::save() {
    if (unreadFileStays) {
        throw ZelException(ZelNls::DECODERFILE_NOT_REPLACED, getFileName());
    }
    vorn::Pointer<vorn::XmlElement> main =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Decoders"));
    for (const std::pair<const std::string, vorn::Pointer<DecoderDto>>& entry : decoders) {
        main->addElement(entry.second->toXml());
    }
    vorn::Pointer<vorn::XmlDocument> document =
        vorn::DynamicPointer<vorn::XmlDocument>(new vorn::XmlDocument(main));
    document->setFormated(true);
    vorn::XmlBuilder builder(document);
    std::string path = getFileName();
    try {
        // Written beside the old file and renamed over it, so that a failed save keeps the old states.
        builder.buildFile(path);
    } catch (const vorn::NativeException& e) {
        throw ZelException(isOpenError(e.getErrorCode()) ? ZelNls::DECODERFILE_OPEN_ERROR
                                                         : ZelNls::DECODERFILE_WRITE_ERROR,
                           path);
    }
}

bool DecoderMemory::load() {
    // Until the file is read whole, it holds states that only it holds.
    unreadFileStays = true;
    unreadFileStays = !readFile();
    return !unreadFileStays;
}

bool DecoderMemory::readFile() {
    const std::string path = getFileName();
    std::ifstream stream(path, std::ios_base::in | std::ios_base::binary);
    if (!stream.is_open()) {
        std::error_code unknown;
        if (!std::filesystem::exists(path, unknown) && !unknown) {
            return true;
        }
        // There, but closed to this process: the next save would replace it unread.
        throw ZelException(ZelNls::DECODERFILE_OPEN_ERROR, path);
    }
    stream.exceptions(std::ios_base::badbit | std::ios_base::failbit | std::ios_base::eofbit);

    vorn::Pointer<vorn::XmlDocument> document;
    try {
        vorn::XmlParser parser;
        document = parser.parse(stream);
    } catch (const std::exception& e) {
        throw ZelException(ZelNls::XML_PARSE_ERROR, e.what());
    }
    vorn::Pointer<vorn::XmlElement> main = document->getMainElement();
    if (main->getName() != "Decoders") {
        throw ZelException(ZelNls::DECODERS_TAG_MISSING);
    }

    bool whole = true;
    vorn::XmlElementIterator elements = main->getElementIterator("Decoder");
    while (elements.hasMore()) {
        vorn::Pointer<vorn::XmlElement> element = elements.next();
        // One unreadable entry must not cost the others.
        try {
            vorn::Pointer<DecoderDto> decoder = vorn::DynamicPointer<DecoderDto>(new DecoderDto(element));
            std::string key = makeKey(decoder->getAddress(), *decoder->getProtocol());
            if (decoders.find(key) == decoders.end()) {
                decoders[key] = decoder;
            }
        } catch (const vorn::Exception& e) {
            StdOut::msg(StdOut::ERROR, ZelNls::DECODERSTATES_LOAD_ERROR, e.getMessage().c_str());
            whole = false;
        }
    }
    return whole;
}

std::string DecoderMemory::keepUnreadFile() {
    std::string kept = vorn::AtomicFile::moveToFreeName(getFileName(), getFileName() + ".unread");
    unreadFileStays = false;
    return kept;
}

void DecoderMemory::loadAndReport() {
    bool whole = false;
    try {
        whole = load();
    } catch (const vorn::Exception& e) {
        StdOut::msg(StdOut::ERROR, ZelNls::DECODERSTATES_LOAD_ERROR, e.getMessage().c_str());
    }
    if (whole) {
        return;
    }
    try {
        std::string kept = keepUnreadFile();
        StdOut::msg(StdOut::ERROR, ZelNls::DECODERFILE_KEPT, kept.c_str());
    } catch (const vorn::Exception& e) {
        StdOut::msg(StdOut::ERROR, ZelNls::DECODERFILE_KEEP_ERROR, getFileName().c_str(),
                    e.getMessage().c_str());
        return;
    }
    // What was read is in a state file again at once, for the next start even when the station never
    // runs or the service is killed before its stop.
    saveAndReport();
}

void DecoderMemory::saveAndReport() {
    try {
        save();
    } catch (const vorn::Exception& e) {
        StdOut::msg(StdOut::ERROR, ZelNls::DECODERSTATES_SAVE_ERROR, e.getMessage().c_str());
    }
}

std::string DecoderMemory::getFileName() {
    vorn::SplitPath path(ProgramPath::get());
    path.setFileName("ZelDecoderState");
    path.setExtension("xml");
    return path.getFullPath();
}

std::string DecoderMemory::makeKey(unsigned int address, const DecoderProtocol& protocol) {
    return protocol.getId() + vorn::DataConverter::toStr(address);
}

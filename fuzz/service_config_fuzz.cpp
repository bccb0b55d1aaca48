// The configuration classes on any parsed document. The service file: a Config root whose Service
// element is read into the service's settings, as at the start and by a Set of Config. Any failure
// is an exception of the standard family (the service turns it into its message); a check that
// fails leaves the live settings untouched, one that passes says exactly what the update then
// leaves; settings that were read are written as the file and read back unchanged. A Meta root is
// read as the command line's settings, with the same round trip.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "service_frame/ConfigMeta.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "vorn/xml/XmlConfig.h"
#include "zelservice/vocabulary/ConfigService.h"

namespace {

// The file as the service writes it, read back as at its next start.
vorn::Pointer<vorn::XmlElement> throughFile(vorn::Pointer<vorn::XmlElement> service) {
    vorn::Pointer<vorn::XmlElement> root =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Config"));
    root->addElement(service);
    std::string file =
        fuzz::build(vorn::DynamicPointer<vorn::XmlDocument>(new vorn::XmlDocument(root)), true);
    try {
        return fuzz::parse(file)->getMainElement();
    } catch (const vorn::Exception& e) {
        fuzz::fail("the written file does not parse", std::string(e.what()) + "\n" + file);
    }
}

void checkService(vorn::Pointer<vorn::XmlElement> root) {
    ConfigService live;
    const std::string defaults = fuzz::line(live.toXml());
    std::string checked;
    bool passed = true;
    try {
        vorn::Pointer<vorn::XmlElement> service = root->getElement("Service");
        if (service.isNull()) {
            return;
        }
        checked = fuzz::line(live.check(service));
    } catch (const std::exception&) {
        passed = false;
    }
    fuzz::check(fuzz::line(live.toXml()) == defaults, "the check changed the live settings");

    try {
        vorn::XmlConfig(root).update("Service", live);
    } catch (const std::exception& e) {
        fuzz::check(!passed, "the update fails where the check passed", e.what());
        return;
    }
    fuzz::check(passed, "the update passes where the check failed");
    const std::string written = fuzz::line(live.toXml());
    fuzz::check(written == checked, "the check foretold other settings", checked + "\n" + written);

    ConfigService restarted;
    try {
        vorn::XmlConfig(throughFile(live.toXml())).update("Service", restarted);
    } catch (const std::exception& e) {
        fuzz::fail("the written settings do not read", std::string(e.what()) + "\n" + written);
    }
    fuzz::check(fuzz::line(restarted.toXml()) == written, "the settings change through the file",
                written + "\n" + fuzz::line(restarted.toXml()));
}

void checkMeta(vorn::Pointer<vorn::XmlElement> root) {
    ConfigMeta meta;
    try {
        meta.update(root);
    } catch (const vorn::Exception&) {
        return;
    }
    const std::string written = fuzz::line(meta.toXml());
    ConfigMeta again(written);
    fuzz::check(fuzz::line(again.toXml()) == written, "the start-up settings change when read back",
                written + "\n" + fuzz::line(again.toXml()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("EN")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorn::Pointer<vorn::XmlElement> root;
    try {
        root = fuzz::parse(fuzz::text(data, size))->getMainElement();
    } catch (const vorn::Exception&) {
        return 0;
    }
    if (root->getName() == "Config") {
        checkService(root);
    } else if (root->getName() == "Meta") {
        checkMeta(root);
    }
    return 0;
}

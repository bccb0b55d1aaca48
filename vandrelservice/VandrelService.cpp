#include "vandrelservice/VandrelService.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "service_frame/ConfigRoot.h"
#include "service_frame/StdOut.h"
#include "vandrelservice/ConfigValueException.h"
#include "vandrelservice/Emulator6051.h"
#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/StdIoHandler.h"
#include "vandrelservice/VandrelException.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/core/VornNls.h"
#include "vorn/text/DataConverter.h"
#include "vorn/text/SplitPath.h"
#include "vorn/thread/InterruptException.h"
#include "zel_client/connection/TcpConnector.h"

namespace {

const char* const serviceName = "Vandrel-Service";
const unsigned int serviceVersion = 213;
const unsigned int copyrightYear = 2017;
// The library's "Xml-error: Element '%s' missing."
const unsigned int elementMissing = 56;

} // namespace

std::string VandrelService::sModulName;

vorn::Logger VandrelService::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "VandrelService");

VandrelService::VandrelService(std::string programPath, vorn::Pointer<ConfigMeta> settings)
    : stopEvent(true, false), meta(std::move(settings)),
      console(vorn::DynamicPointer<vorn::ConsoleInput>(new vorn::ConsoleInput())) {
    sModulName = std::move(programPath);
}

VandrelService::~VandrelService() = default;

unsigned int VandrelService::getVersion() {
    return serviceVersion;
}

std::string VandrelService::getVersionAsString() {
    return vorn::DataConverter::toStr(serviceVersion / 100) + "." +
           vorn::DataConverter::padLeft(vorn::DataConverter::toStr(serviceVersion % 100), '0', 2);
}

void VandrelService::run() {
    try {
        startService();
        serve();
    } catch (const vorn::InterruptException&) {
        // An interrupted main thread ends the pass without a word.
    } catch (const std::exception& e) {
        StdOut::msg(StdOut::ERROR, VandrelNls::SERVICE_NOT_STARTED, e.what());
    }
    stopService();
}

void VandrelService::serve() {
    if (meta->isConsoleInput()) {
        vorn::Pointer<StdIoHandler> handler =
            vorn::DynamicPointer<StdIoHandler>(new StdIoHandler(*this, console->getStream()));
        handler->run();
        return;
    }
    stopEvent.wait();
}

void VandrelService::shutDown() {
    stopEvent.notify();
    // A stop signal ends the console loop as well, so the service stops cleanly in that mode too.
    console->wake();
}

vorn::Pointer<Vandrel> VandrelService::getVandrel() {
    return vandrel;
}

void VandrelService::startService() {
    VandrelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new VandrelNls(meta->getLanguageCode()));
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(meta->getLanguageCode()));
    StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(meta->isXmlMessages(), VandrelNls::pNls));
    StdOut::msg(StdOut::INFO, VandrelNls::SERVICE_BANNER, serviceName, getVersionAsString().c_str(),
                copyrightYear);
    readConfig();
    vandrel = vorn::DynamicPointer<Vandrel>(new Vandrel(vorn::SplitPath(sModulName).getDirectory()));
    connectZelService();

    ConfigEmulator& configEmulator = config.getConfigEmulator();
    std::string mode = vorn::DataConverter::toUpper(configEmulator.getMode());
    if (mode == "IB" || mode == "INTELLIBOX") {
        emulator = vorn::DynamicPointer<Emulator>(new EmulatorIB(configEmulator, zelService, vandrel));
    } else if (mode == "6051") {
        emulator = vorn::DynamicPointer<Emulator>(new Emulator6051(configEmulator, zelService, vandrel));
    } else {
        throw VandrelException(VandrelNls::EMULATOR_INVALID);
    }
    emulator->attach();
    StdOut::msg(StdOut::INFO, VandrelNls::SERVICE_READY);
}

void VandrelService::stopService() {
    // First the port: a program that sends without reading its answers must not hold up the stop.
    if (!vandrel.isNull()) {
        vandrel->stop();
    }
    if (!emulator.isNull()) {
        // No byte reaches it once detached; releasing it switches the track power off.
        if (emulator->isAttached()) {
            emulator->detach();
        }
        emulator.setNull();
    }
    disconnectZelService();
    vandrel.setNull();
    StdOut::msg(StdOut::INFO, VandrelNls::SERVICE_STOPPED);
    StdOut::pStdOut.setNull();
    VandrelNls::pNls.setNull();
    vorn::VornNls::pNls.setNull();
}

std::string VandrelService::getConfigFileName() {
    return configFilePath(sModulName, *meta);
}

void VandrelService::readConfig() {
    std::string fileName = getConfigFileName();
    // A directory opens as a stream that ends at once; the parser would tell of an unexpected end.
    std::error_code ignored;
    if (std::filesystem::is_directory(fileName, ignored)) {
        throw VandrelException(VandrelNls::CONFIGFILE_OPEN_ERROR, fileName);
    }
    vorn::Pointer<vorn::XmlElement> root =
        readConfigRoot<VandrelException>(fileName, VandrelNls::CONFIGFILE_OPEN_ERROR,
                                         VandrelNls::CONFIGFILE_READ_ERROR, VandrelNls::NO_CONFIGDATA);
    // The file and the place in it are named: a file without Service would run on the defaults and
    // fail later for another reason.
    try {
        vorn::Pointer<vorn::XmlElement> service;
        ConfigValueException::within("Service", [&] { service = root->getElement("Service"); });
        if (service.isNull()) {
            throw vorn::Exception(vorn::VornNls::msg(elementMissing, "Service"));
        }
        ConfigValueException::within("Service", [&] { config.update(service); });
    } catch (const std::exception& e) {
        throw VandrelException(VandrelNls::CONFIGFILE_ERROR, fileName + ": " + e.what());
    }
}

void VandrelService::connectZelService() {
    std::string host = config.getHost();
    unsigned int port = config.getPort();
    vorn::Pointer<vorn::Connector> connector =
        vorn::DynamicPointer<vorn::Connector>(new vorn::TcpConnector(host, port));
    zelService = vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(connector));
    zelService->addListener(vorn::StaticPointer<zel_client::ZelServiceListener>(this));
    zelService->connect();
    StdOut::msg(StdOut::INFO, VandrelNls::ZELSERVICE_CONNECTED, host.c_str(), port);
}

void VandrelService::disconnectZelService() {
    if (zelService.isNull()) {
        return;
    }
    zelService->disconnect();
    // Only now: the report of the closed connection still reaches this service (message 9).
    zelService->removeListener(vorn::StaticPointer<zel_client::ZelServiceListener>(this));
    zelService.setNull();
}

void VandrelService::notifyConnect() {}

void VandrelService::notifyDisconnect() {
    StdOut::msg(StdOut::INFO, VandrelNls::ZELSERVICE_DISCONNECTED);
    stopEvent.notify();
}

void VandrelService::notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) {
    StdOut::msg(StdOut::ERROR, VandrelNls::COMMUNICATION_PROBLEM, e->getMessage().c_str());
}

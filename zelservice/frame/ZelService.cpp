#include "zelservice/frame/ZelService.h"

#include <exception>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "service_frame/ConfigRoot.h"
#include "service_frame/StdOut.h"
#include "vorn/core/AtomicFile.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "vorn/text/DataConverter.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlConfig.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/frame/AsyncEventFirer.h"
#include "zelservice/frame/FanOutBatch.h"
#include "zelservice/frame/StdIoHandler.h"
#include "zelservice/systems/DecoderMemory.h"
#include "zelservice/systems/LockOrder.h"
#include "zelservice/systems/ProgramPath.h"
#include "zelservice/vocabulary/SystemListDto.h"

namespace {

const char* const serviceName = "Norvane";
const uint32_t serviceVersion = 213;
const unsigned int copyrightYear = 2017;

std::mutex modulNameLock;

// Errors that mean the file could not be made at all, as against failing while it was written.
bool isOpenFailure(uint32_t code) {
    const std::error_condition condition =
        std::error_code(static_cast<int>(code), std::generic_category()).default_error_condition();
    return condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted ||
           condition == std::errc::read_only_file_system ||
           condition == std::errc::no_such_file_or_directory || condition == std::errc::not_a_directory ||
           condition == std::errc::is_a_directory || condition == std::errc::filename_too_long ||
           condition == std::errc::too_many_symbolic_link_levels;
}

} // namespace

std::string ZelService::sModulName;

vorn::Logger ZelService::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ZelService");

ZelService::ZelService(std::string modulName, vorn::Pointer<ConfigMeta> configMeta)
    : ZelService(std::move(modulName), std::move(configMeta), SystemMakers::standard()) {}

ZelService::ZelService(std::string modulName, vorn::Pointer<ConfigMeta> configMeta, SystemMakers systemMakers)
    : meta(std::move(configMeta)), restart(false),
      eventThreads(vorn::DynamicPointer<vorn::ThreadGroup>(new vorn::ThreadGroup())),
      makers(std::move(systemMakers)),
      console(vorn::DynamicPointer<vorn::ConsoleInput>(new vorn::ConsoleInput())) {
    // The decoder state file lies beside the program as well; the systems find it there.
    ProgramPath::set(modulName);
    std::lock_guard<std::mutex> lock(modulNameLock);
    sModulName = std::move(modulName);
}

ZelService::~ZelService() = default;

std::string ZelService::getModulName() {
    std::lock_guard<std::mutex> lock(modulNameLock);
    return sModulName;
}

std::string ZelService::getVersionAsString() {
    return vorn::DataConverter::toStr(serviceVersion / 100) + "." +
           vorn::DataConverter::padLeft(vorn::DataConverter::toStr(serviceVersion % 100), '0', 2);
}

std::string ZelService::getConfigFileName() {
    return configFilePath(getModulName(), *meta);
}

// ---- run loop ----

void ZelService::run() {
    do {
        restart = false;
        try {
            startService();
            serve();
        } catch (const std::exception& e) {
            restart = false;
            StdOut::msg(StdOut::ERROR, ZelNls::SERVICE_NOT_STARTED, e.what());
        }
        stopService();
    } while (restart);
}

void ZelService::serve() {
    if (meta->isConsoleInput()) {
        vorn::Pointer<StdIoHandler> handler =
            vorn::DynamicPointer<StdIoHandler>(new StdIoHandler(*this, console->getStream()));
        handler->run();
        return;
    }
    try {
        stopEvent.wait();
    } catch (const vorn::InterruptException&) {
        // An interrupted main thread stops the pass like the stop event.
    }
}

void ZelService::shutDown() {
    // The flag first: the main thread reads it once the wait has returned.
    restart = false;
    stopEvent.notify();
    // The console reader waits on standard input, not on the event.
    console->wake();
}

void ZelService::startService() {
    ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(meta->getLanguageCode()));
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(meta->getLanguageCode()));
    StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(meta->isXmlMessages(), ZelNls::pNls));
    StdOut::msg(StdOut::INFO, ZelNls::SERVICE_BANNER, serviceName, getVersionAsString().c_str(),
                copyrightYear);
    // A service killed while it wrote one of its files left the temporary file beside it.
    vorn::AtomicFile::removeStaleTemporaries(getConfigFileName());
    vorn::AtomicFile::removeStaleTemporaries(DecoderMemory::getFileName());
    readConfig();
    startSystems();
    startServer();
    StdOut::msg(StdOut::INFO, ZelNls::SERVICE_READY);
}

void ZelService::stopService() {
    // The server's stop joins the client threads: none may still be waiting in a system then.
    for (const auto& entry : systems) {
        entry.second->notifyServiceStopping();
    }
    if (!server.isNull()) {
        server->stopServer();
        server.setNull();
    }
    {
        std::lock_guard<std::mutex> lock(eventQueueLock);
        eventThreadsStopping = true;
        eventQueueFilled.notify_all();
    }
    eventThreads->join();
    {
        std::lock_guard<std::mutex> lock(eventQueueLock);
        eventThreadsStopping = false;
    }
    stopSystems();
    StdOut::msg(StdOut::INFO, ZelNls::SERVICE_STOPPED);
    StdOut::pStdOut.setNull();
    ZelNls::pNls.setNull();
    vorn::VornNls::pNls.setNull();
}

// ---- configuration file ----

vorn::Pointer<vorn::XmlElement> ZelService::readConfigFile() {
    return readConfigRoot<ZelException>(getConfigFileName(), ZelNls::CONFIGFILE_OPEN_ERROR,
                                        ZelNls::CONFIGFILE_READ_ERROR, ZelNls::NO_CONFIGDATA);
}

void ZelService::readConfig() {
    vorn::Pointer<vorn::XmlElement> root = readConfigFile();
    try {
        vorn::XmlConfig(root).update("Service", configService);
    } catch (const std::exception& e) {
        throw ZelException(ZelNls::CONFIGFILE_ERROR, e.what());
    }
}

void ZelService::writeConfigFile(vorn::Pointer<vorn::XmlElement> element) {
    std::string fileName = getConfigFileName();
    vorn::XmlBuilder builder(element);
    builder.getDocument()->setFormated(true);
    try {
        // A new file beside the old one, renamed over it once it is on disk: never half a file.
        builder.buildFile(fileName);
    } catch (const vorn::NativeException& e) {
        if (isOpenFailure(e.getErrorCode())) {
            throw ZelException(ZelNls::CONFIGFILE_OPEN_ERROR, fileName);
        }
        throw ZelException(ZelNls::CONFIGFILE_WRITE_ERROR, fileName);
    }
}

vorn::Pointer<ResponseDto> ZelService::handleCmdSetConfig(vorn::Pointer<ConfigDto> config) {
    std::lock_guard<std::mutex> lock(configWriteLock);
    vorn::Pointer<vorn::XmlElement> element = config->getXmlElementConfig();
    // Only a configuration that reads completely, and with whose server part the next start could
    // serve clients, is written and put into effect; the check reads it into a scratch copy, so a
    // refused one leaves file and running values as they were.
    ConfigServer& running = configService.getConfigServer();
    ConfigServer next;
    bool checked = false;
    try {
        vorn::Pointer<vorn::XmlElement> service = element->getElement("Service");
        if (!service.isNull()) {
            next.update(configService.check(service)->getElement("Server"));
            checked = true;
        }
    } catch (const std::exception& e) {
        throw ZelException(ZelNls::CONFIGFILE_ERROR, e.what());
    }
    // A remote client that stored a server it cannot reach would lock itself out at the next start.
    // Server settings the request leaves as they are refuse nothing: the next start has them anyway.
    if (checked && (next.isEnabled() != running.isEnabled() || next.getPort() != running.getPort() ||
                    next.getBinding() != running.getBinding())) {
        Server::checkSettings(next, server.isNull() ? 0 : server->getListeningPort());
    }
    writeConfigFile(element);
    try {
        vorn::XmlConfig(element).update("Service", configService);
    } catch (const std::exception& e) {
        throw ZelException(ZelNls::CONFIGFILE_ERROR, e.what());
    }
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(config));
}

vorn::Pointer<ResponseDto> ZelService::handleCmdQueryConfig(vorn::Pointer<ConfigDto> config) {
    config->setXmlElementConfig(configService.toXml());
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(config));
}

// ---- digital systems ----

void ZelService::startSystems() {
    for (const auto& entry : configService.getConfigSystems().getConfigSystems()) {
        vorn::Pointer<DigitalSystem> system = makers.make(entry.second, entry.first);
        system->addListener(vorn::StaticPointer<DigitalSystemListener>(this));
        system->startSystem();
        systems[entry.first] = system;
    }
}

void ZelService::stopSystems() {
    for (const auto& entry : systems) {
        entry.second->stopSystem();
        entry.second->removeListener(vorn::StaticPointer<DigitalSystemListener>(this));
    }
    systems.clear();
}

void ZelService::startServer() {
    ConfigServer& config = configService.getConfigServer();
    if (!config.isEnabled()) {
        return;
    }
    server = vorn::DynamicPointer<Server>(new Server(config, *this));
    // The thread keeps the server alive while it accepts; the handle is not needed.
    vorn::Thread thread{vorn::Pointer<vorn::Runnable>(server)};
    thread.start();
}

// ---- routing ----

vorn::Pointer<ResponseDto> ZelService::execute(uint32_t systemId, Command command, vorn::Pointer<Dto> dto,
                                               bool fromSocket, vorn::Pointer<ZelServiceListener> listener) {
    vorn::Pointer<ResponseDto> response = route(systemId, command, dto, fromSocket);
    vorn::Pointer<Dto> eventContent = response->getEventContentDto();
    if (!eventContent.isNull()) {
        fireAsyncEvent(vorn::DynamicPointer<EventDto>(new EventDto(response->getSystemId(), eventContent)),
                       listener);
    }
    return response;
}

vorn::Pointer<ResponseDto> ZelService::route(uint32_t systemId, Command command, vorn::Pointer<Dto> dto,
                                             bool fromSocket) {
    if (command == SHUTDOWN) {
        return handleCmdShutdown();
    }
    if (command == RESTART && systemId == 0) {
        return handleCmdRestart(fromSocket);
    }
    // Without an object the request is the systems' to refuse (message 21 for system 0).
    if (systemId == 0 && !dto.isNull()) {
        DtoType type = dto->getDtoType();
        if (command == SET && type == CONFIG_DTO) {
            return handleCmdSetConfig(dto);
        }
        if (command == QUERY && type == SYSTEM_DTO) {
            return handleCmdQuerySystem(dto);
        }
        if (command == QUERY && type == VERSION_DTO) {
            return handleCmdQueryVersion(dto);
        }
        if (command == QUERY && type == CONFIG_DTO) {
            return handleCmdQueryConfig(dto);
        }
    }
    return redirectCmdToSystem(systemId, command, dto);
}

vorn::Pointer<ResponseDto> ZelService::redirectCmdToSystem(uint32_t systemId, Command command,
                                                           vorn::Pointer<Dto> dto) {
    vorn::Pointer<DigitalSystem> system;
    if (systemId == 0) {
        if (dto.isNull()) {
            throw ZelException(ZelNls::NO_MATCHING_SYSTEM);
        }
        system = getSystem(dto->getFunctionGroup());
    } else {
        system = getSystem(systemId);
    }
    vorn::Pointer<ResponseDto> response = system->execute(command, dto);
    response->setSystemId(system->getSystemId());
    return response;
}

vorn::Pointer<DigitalSystem> ZelService::getSystem(uint32_t systemId) {
    auto found = systems.find(systemId);
    if (found == systems.end()) {
        throw ZelException(ZelNls::SYSTEM_ID_INVALID);
    }
    return found->second;
}

vorn::Pointer<DigitalSystem> ZelService::getSystem(FunctionGroup group) {
    for (const auto& entry : systems) {
        if (entry.second->isSupported(group)) {
            return entry.second;
        }
    }
    throw ZelException(ZelNls::NO_MATCHING_SYSTEM);
}

vorn::Pointer<ResponseDto> ZelService::handleCmdShutdown() {
    // With console input only the console may stop the service.
    if (meta->isConsoleInput()) {
        throw ZelException(ZelNls::SHUTDOWN_NOT_POSSIBLE);
    }
    shutDown();
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto());
}

vorn::Pointer<ResponseDto> ZelService::handleCmdRestart(bool fromSocket) {
    if (meta->isConsoleInput()) {
        if (fromSocket) {
            throw ZelException(ZelNls::RESTART_NOT_POSSIBLE);
        }
        // The console reader runs the pass on the main thread and asks from there: restart in place.
        stopService();
        startService();
    } else {
        restart = true;
        stopEvent.notify();
    }
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto());
}

vorn::Pointer<ResponseDto> ZelService::handleCmdQueryVersion(vorn::Pointer<VersionDto> version) {
    version->setName(serviceName);
    version->setVersion(getVersionAsString());
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(version));
}

vorn::Pointer<ResponseDto> ZelService::handleCmdQuerySystem(vorn::Pointer<SystemDto>) {
    std::vector<vorn::Pointer<SystemDto>> list;
    for (const auto& entry : systems) {
        list.push_back(entry.second->getSystemDto());
    }
    vorn::Pointer<SystemListDto> answer = vorn::DynamicPointer<SystemListDto>(new SystemListDto());
    answer->setSystemDtos(list);
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(answer));
}

// ---- events ----

void ZelService::addListener(vorn::Pointer<ZelServiceListener> listener) {
    vorn::ListenerManager<ZelServiceListener>::addListener(listener);
    std::lock_guard<std::mutex> lock(listenerCountLock);
    countedListeners.insert(~listener);
    listenerCount.store(countedListeners.size());
}

void ZelService::removeListener(vorn::Pointer<ZelServiceListener> listener) {
    vorn::ListenerManager<ZelServiceListener>::removeListener(listener);
    std::lock_guard<std::mutex> lock(listenerCountLock);
    countedListeners.erase(~listener);
    listenerCount.store(countedListeners.size());
}

void ZelService::notifyEvent(vorn::Pointer<EventDto> event) {
    // A system's own event (a contact, a short circuit) goes to every client from the system's thread,
    // each client's line with one send that does not wait: a hand-over to each client's writer would
    // cost more than the line, and delay it behind the writer's waking.
    FanOutBatch batch;
    fireEvent(event, vorn::Pointer<ZelServiceListener>());
}

void ZelService::fireEvent(vorn::Pointer<EventDto> event, vorn::Pointer<ZelServiceListener> excluded) {
    ZelServiceListener* skipped = ~excluded;
    LockOrder::Taken order(LockOrder::SERVICE_LISTENERS, this);
    // The walk holds the set's lock throughout, so a listener that leaves waits until the walk is over
    // and one that left before its turn is skipped.
    notifyListeners([&](ZelServiceListener& listener) {
        if (&listener == skipped) {
            return;
        }
        try {
            listener.notifyEvent(event);
        } catch (const std::exception& e) {
            logger.error("A listener failed on an event: %s", e.what());
        } catch (...) {
            logger.error("A listener failed on an event");
        }
    });
}

namespace {

// The event thread's body.
class EventDrain : public vorn::Runnable {
public:
    explicit EventDrain(ZelService& zelService) : service(zelService) {}
    void run() override { service.drainEvents(); }

private:
    ZelService& service;
};

} // namespace

bool ZelService::fireAsyncEvent(vorn::Pointer<EventDto> event, vorn::Pointer<ZelServiceListener> requester) {
    // The requester is one of the listeners: without anyone else there is no one to tell.
    uint32_t needed = requester.isNull() ? 1 : 2;
    // Read without the set's lock, which a fan-out holds: every request would wait for it.
    std::size_t count = listenerCount.load();
    if (count < needed) {
        return false;
    }
    vorn::Pointer<vorn::Runnable> firer =
        vorn::DynamicPointer<vorn::Runnable>(new AsyncEventFirer(event, requester, *this));
    {
        std::unique_lock<std::mutex> lock(eventQueueLock);
        // Without an event thread nobody makes room: this requester starts one below.
        eventQueueRoom.wait(
            lock, [this] { return pendingEvents.size() < MAX_PENDING_EVENTS || !eventThreadRunning; });
        pendingEvents.push_back(firer);
        if (eventThreadRunning) {
            eventQueueFilled.notify_one();
            return true;
        }
        eventThreadRunning = true;
    }
    try {
        vorn::Thread thread(vorn::DynamicPointer<vorn::Runnable>(new EventDrain(*this)), eventThreads);
        thread.start();
    } catch (...) {
        // The waiting fan-outs go with the next one that gets a thread.
        std::lock_guard<std::mutex> lock(eventQueueLock);
        eventThreadRunning = false;
        eventQueueRoom.notify_all();
        throw;
    }
    return true;
}

void ZelService::drainEvents() {
    std::deque<vorn::Pointer<vorn::Runnable>> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(eventQueueLock);
            eventQueueFilled.wait_for(lock, EVENT_THREAD_LINGER,
                                      [this] { return !pendingEvents.empty() || eventThreadsStopping; });
            if (pendingEvents.empty()) {
                eventThreadRunning = false;
                return;
            }
            // All that wait go out together: each client then gets their lines with one send.
            taken.swap(pendingEvents);
            eventQueueRoom.notify_all();
        }
        FanOutBatch batch;
        for (const vorn::Pointer<vorn::Runnable>& next : taken) {
            try {
                next->run();
            } catch (...) {
                logger.error("An event was not fanned out");
            }
        }
        taken.clear();
    }
}

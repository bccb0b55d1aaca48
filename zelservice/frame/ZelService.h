#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "service_frame/ConfigMeta.h"
#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/port/ConsoleInput.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/thread/ThreadGroup.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/frame/Server.h"
#include "zelservice/frame/SystemMakers.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/systems/DigitalSystemListener.h"
#include "zelservice/vocabulary/ConfigDto.h"
#include "zelservice/vocabulary/ConfigService.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/SystemDto.h"
#include "zelservice/vocabulary/VersionDto.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"
#include "zelservice/vocabulary/ZelServiceListener.h"

// The one service object of ZelService. Each pass of its run loop starts the service (catalogues,
// console output, configuration file, digital systems, TCP server), serves until it is told to stop
// (reading requests from standard input, with console input), and stops everything again; a restart
// request makes the loop run another pass. It routes every request to
// itself or to one digital system and fans the events out to the protocol handlers.
//
// Lock order: a system's listener set, then this service's listener set (held for a whole fan-out),
// then a handler's output lock.
class ZelService : public vorn::Runnable,
                   public ZelServiceInterface,
                   public vorn::ListenerManager<ZelServiceListener>,
                   public DigitalSystemListener {
public:
    // modulName: the path of the program; the configuration file and the decoder state file lie
    // beside it.
    ZelService(std::string modulName, vorn::Pointer<ConfigMeta> meta);
    // The same with the systems the table makes.
    ZelService(std::string modulName, vorn::Pointer<ConfigMeta> meta, SystemMakers makers);
    ~ZelService() override;

    // Passes of start, serve and stop until one ends without a restart. A start that fails is
    // reported as message 6 and ends the loop; a failure while stopping leaves it.
    void run() override;
    // Ends the pass that serves, the console reader included, and any restart. Safe from any thread.
    void shutDown();

    // Failures are thrown; an answer with event content has it sent to the other listeners.
    vorn::Pointer<ResponseDto> execute(uint32_t systemId, Command command, vorn::Pointer<Dto> dto,
                                       bool fromSocket, vorn::Pointer<ZelServiceListener> listener) override;
    void addListener(vorn::Pointer<ZelServiceListener> listener) override;
    void removeListener(vorn::Pointer<ZelServiceListener> listener) override;

    // A system's own event: every listener hears it, on the calling thread.
    void notifyEvent(vorn::Pointer<EventDto> event) override;

    // Hands the event to every listener but excluded (null excludes none), on the calling thread. A
    // listener that throws is logged and skipped; listeners may come and go meanwhile.
    void fireEvent(vorn::Pointer<EventDto> event, vorn::Pointer<ZelServiceListener> excluded);
    // fireEvent on the event thread, when anyone but the requester is there to hear it; tells whether
    // the event goes out so.
    bool fireAsyncEvent(vorn::Pointer<EventDto> event, vorn::Pointer<ZelServiceListener> requester);
    // The event thread's body: the waiting fan-outs in turn, until none is left.
    void drainEvents();

    // The path given to the last service object made.
    static std::string getModulName();
    // The program's directory, ConfigFileName or else the program's name, and ".xml".
    std::string getConfigFileName();
    static std::string getVersionAsString();

    // One pass's start and stop. A failing start leaves at once; stopService stops what was started.
    void startService();
    void stopService();

    vorn::Pointer<ResponseDto> handleCmdSetConfig(vorn::Pointer<ConfigDto> config);
    vorn::Pointer<ResponseDto> handleCmdQueryConfig(vorn::Pointer<ConfigDto> config);

private:
    void serve();
    void readConfig();
    vorn::Pointer<vorn::XmlElement> readConfigFile();
    void writeConfigFile(vorn::Pointer<vorn::XmlElement> element);
    void startSystems();
    void stopSystems();
    void startServer();

    vorn::Pointer<ResponseDto> route(uint32_t systemId, Command command, vorn::Pointer<Dto> dto,
                                     bool fromSocket);
    vorn::Pointer<ResponseDto> redirectCmdToSystem(uint32_t systemId, Command command,
                                                   vorn::Pointer<Dto> dto);
    vorn::Pointer<DigitalSystem> getSystem(uint32_t systemId);
    vorn::Pointer<DigitalSystem> getSystem(FunctionGroup group);
    vorn::Pointer<ResponseDto> handleCmdShutdown();
    vorn::Pointer<ResponseDto> handleCmdRestart(bool fromSocket);
    vorn::Pointer<ResponseDto> handleCmdQueryVersion(vorn::Pointer<VersionDto> version);
    vorn::Pointer<ResponseDto> handleCmdQuerySystem(vorn::Pointer<SystemDto> system);

    ConfigService configService;
    vorn::Event stopEvent;
    // Changed only while no request can come (before and after the server runs); read without a lock.
    std::map<uint32_t, vorn::Pointer<DigitalSystem>> systems;
    // The pass's TCP server; null when none runs. Set and cleared by the pass's start and stop.
    vorn::Pointer<Server> server;
    vorn::Pointer<ConfigMeta> meta;
    std::atomic<bool> restart;
    vorn::Pointer<vorn::ThreadGroup> eventThreads;
    // The number of listeners, for a fan-out to see whether anyone is there without the set's lock.
    // countedListeners mirrors the set under a lock of its own, taken after the set's and nothing inside.
    std::mutex listenerCountLock;
    std::set<const ZelServiceListener*> countedListeners;
    std::atomic<std::size_t> listenerCount{0};
    // Fan-outs waiting for the event thread, which runs while there are any: one thread per answer
    // would cost more than the fan-out itself. Both under eventQueueLock.
    std::mutex eventQueueLock;
    std::deque<vorn::Pointer<vorn::Runnable>> pendingEvents;
    bool eventThreadRunning = false;
    // A requester waits while this many fan-outs wait: the queue must not grow for as long as
    // requests come faster than their events go out. Signalled when the event thread takes one.
    static const std::size_t MAX_PENDING_EVENTS = 64;
    std::condition_variable eventQueueRoom;
    // The event thread waits this long for the next fan-out before it ends: under load a new thread
    // per burst of requests costs more than the fan-out. Signalled when a fan-out comes and at the stop.
    static constexpr std::chrono::milliseconds EVENT_THREAD_LINGER{20};
    std::condition_variable eventQueueFilled;
    bool eventThreadsStopping = false;
    SystemMakers makers;
    // Standard input, kept across passes; shutDown wakes its reader.
    vorn::Pointer<vorn::ConsoleInput> console;
    // Sets of Config one at a time: each checks, writes and applies against the state the last left.
    std::mutex configWriteLock;

    static std::string sModulName;
    static vorn::Logger logger;
};

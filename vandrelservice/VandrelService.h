#pragma once

#include <string>

#include "service_frame/ConfigMeta.h"
#include "vandrelservice/ConfigService.h"
#include "vandrelservice/Emulator.h"
#include "vandrelservice/Vandrel.h"
#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/port/ConsoleInput.h"
#include "vorn/thread/Event.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/model/ZelServiceListener.h"

// The service behind the virtual serial port: one pass of start (catalogues, console, configuration
// file, port link, ZelService connection, emulator), serving (the console requests or the wait for the
// stop event) and stop, which releases all of it in reverse.
class VandrelService : public vorn::Runnable, public zel_client::ZelServiceListener {
public:
    // programPath: the configuration file lies beside it and takes its name.
    VandrelService(std::string programPath, vorn::Pointer<ConfigMeta> settings);
    ~VandrelService() override;

    VandrelService(const VandrelService&) = delete;
    VandrelService& operator=(const VandrelService&) = delete;

    void run() override;

    void startService();
    void stopService();
    void readConfig();
    std::string getConfigFileName();
    void connectZelService();
    void disconnectZelService();

    // Any thread: ends the serving, also a console reader waiting for its next line.
    void shutDown();

    vorn::Pointer<Vandrel> getVandrel();

    static unsigned int getVersion();
    static std::string getVersionAsString();

    void notifyConnect() override;
    void notifyDisconnect() override;
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override;

    static std::string sModulName;

private:
    void serve();

    static vorn::Logger logger;

    ConfigService config;
    vorn::Event stopEvent;
    vorn::Pointer<ConfigMeta> meta;
    vorn::Pointer<zel_client::ZelService> zelService;
    vorn::Pointer<Vandrel> vandrel;
    vorn::Pointer<Emulator> emulator;
    // Standard input that a stop signal can end, so the console loop stops as at the end of its input.
    vorn::Pointer<vorn::ConsoleInput> console;
};

#pragma once

#include <string>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zelsuite/common/ProcessStarter.h"

// Runs the local ZelService as a child: copies its numbered messages into the message log and signals
// serviceReady once the child is ready for clients (its messages "Service is ready." and "Server at Port
// ... started.", bound to an address or not).
class ZelServiceStarter : public ProcessStarter {
    Q_OBJECT

public:
    // The child's language is the client library's, read now.
    ZelServiceStarter();
    ~ZelServiceStarter() override;

    // The command line for a language code: ZelService with the Meta element as its one argument.
    static std::string makeCommandLine(const std::string& languageCode);

signals:
    // On the GUI thread: the child is ready for clients.
    void serviceReady();

protected:
    bool handleMessage(vorn::Pointer<vorn::XmlElement> element) override;

protected slots:
    void notifyProcessStarted() override;
    void notifyProcessError(uint error) override;

private:
    static vorn::Logger logger;
};

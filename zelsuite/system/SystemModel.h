#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

#include "vorn/Pointer.h"
#include "zel_client/DigitalSystem.h"
#include "zel_client/DigitalSystemListener.h"
#include "zelsuite/common/ListenerRegistration.h"

// One digital system of the client library as signals: the system's listener, which emits each event it
// reports, on the thread that reports it (the rule of common/GuiThread.h).
class SystemModel : public QObject, public zel_client::DigitalSystemListener {
    Q_OBJECT

public:
    SystemModel();
    // Leaves the system; a call under way is waited for.
    ~SystemModel() override;

    // Listens to this system instead of the one before; null listens to none.
    void attach(vorn::Pointer<zel_client::DigitalSystem> system);

    void notifySystemError(std::string text, uint32_t errorCode) override;
    void notifySystemRestart() override;

signals:
    void systemError(QString text, unsigned int errorCode);
    // The system has restarted and has been read again.
    void systemRestarted();

private:
    ListenerRegistration<zel_client::DigitalSystem, zel_client::DigitalSystemListener> registration;
};

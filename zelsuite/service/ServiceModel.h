#pragma once

#include <QObject>
#include <QString>
#include <atomic>

#include "vorn/Pointer.h"
#include "zel_client/CommunicationException.h"
#include "zel_client/ZelService.h"
#include "zel_client/ZelServiceListener.h"
#include "zelsuite/common/ListenerRegistration.h"

// The connection to one ZelService of the client library as signals: the connection's listener, which
// emits each event it reports, on the thread that reports it (the rule of common/GuiThread.h). It counts
// the connections it has listened to, so that the end of one that was replaced meanwhile is told apart.
class ServiceModel : public QObject, public zel_client::ZelServiceListener {
    Q_OBJECT

public:
    ServiceModel();
    // Leaves the connection; a call under way is waited for.
    ~ServiceModel() override;

    // Listens to this connection instead of the one before, and counts it; null listens to none.
    void attach(vorn::Pointer<zel_client::ZelService> service);
    // The number of the connection listened to last.
    unsigned int getConnection() const { return connection; }

    void notifyConnect() override;
    void notifyDisconnect() override;
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override;

signals:
    void connected();
    // The connection of that number has ended from the service's side.
    void disconnected(unsigned int connection);
    void communicationFailed(QString message);

private:
    ListenerRegistration<zel_client::ZelService, zel_client::ZelServiceListener> registration;
    std::atomic<unsigned int> connection;
};

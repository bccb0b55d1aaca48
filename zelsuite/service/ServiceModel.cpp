#include "zelsuite/service/ServiceModel.h"

#include "zelsuite/common/QtText.h"

ServiceModel::ServiceModel() : registration(this), connection(0) {}

ServiceModel::~ServiceModel() = default;

void ServiceModel::attach(vorn::Pointer<zel_client::ZelService> service) {
    if (!service.isNull()) {
        ++connection;
    }
    registration.attach(service);
}

void ServiceModel::notifyConnect() {
    emit connected();
}

void ServiceModel::notifyDisconnect() {
    emit disconnected(connection.load());
}

void ServiceModel::notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) {
    emit communicationFailed(toQString(e->getMessage()));
}

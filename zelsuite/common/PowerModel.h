#pragma once

#include <QObject>

#include "vorn/Pointer.h"
#include "zel_client/FunctionGroupPower.h"
#include "zel_client/FunctionGroupPowerListener.h"
#include "zelsuite/common/ListenerRegistration.h"

// The power group of one digital system of the client library as signals: the group's listener, which
// emits each change it reports, on the thread that reports it (the rule of GuiThread.h).
class PowerModel : public QObject, public zel_client::FunctionGroupPowerListener {
    Q_OBJECT

public:
    PowerModel();
    // Leaves the group; a call under way is waited for.
    ~PowerModel() override;

    // Listens to this group instead of the one before; null listens to none.
    void attach(vorn::Pointer<zel_client::FunctionGroupPower> group);

    void notifyPowerChanged(bool on) override;
    void notifyShortCircuit(bool on) override;

signals:
    void powerChanged(bool on);
    void shortCircuit(bool on);

private:
    ListenerRegistration<zel_client::FunctionGroupPower, zel_client::FunctionGroupPowerListener> registration;
};

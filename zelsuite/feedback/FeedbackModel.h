#pragma once

#include <QObject>
#include <cstdint>

#include "vorn/Pointer.h"
#include "zel_client/Feedback.h"
#include "zel_client/FeedbackListener.h"
#include "zelsuite/common/ListenerRegistration.h"

// One feedback contact of the client library as signals: the contact's listener, which emits each value
// it reports, on the thread that reports it (the rule of common/GuiThread.h).
class FeedbackModel : public QObject, public zel_client::FeedbackListener {
    Q_OBJECT

public:
    FeedbackModel();
    // Leaves the contact; a call under way is waited for.
    ~FeedbackModel() override;

    // Listens to this contact instead of the one before; null listens to none.
    void attach(vorn::Pointer<zel_client::Feedback> feedback);

    void notifyValueChanged(vorn::Pointer<zel_client::Feedback> feedback, uint32_t value) override;

signals:
    void valueChanged(unsigned int value);

private:
    ListenerRegistration<zel_client::Feedback, zel_client::FeedbackListener> registration;
};

#pragma once

#include <QGroupBox>
#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zelsuite/feedback/FeedbackWidget.h"

// The page of feedback contacts of the monitor: one contact widget per address of a range of one bus,
// filling rows from the left in a scroll area.
//
// Threads: GUI thread only.
class FeedbackMonitorWidget : public QGroupBox {
    Q_OBJECT

public:
    explicit FeedbackMonitorWidget(vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackFunctionGroup);
    // The contact widgets leave their contacts' listeners.
    ~FeedbackMonitorWidget() override;

    // Replaces the contacts by those of count addresses of the bus from first on. A contact that fails
    // to read its value ends the page there: the failure goes to the main window's log and the contacts
    // made before it stay.
    void showFeedbacks(vorn::Pointer<zel_client::FeedbackBus> bus, uint32_t first, uint32_t count);

    // The contacts shown, fewer than asked for when the page ended at a failure.
    int getFeedbackCount() const;
    // Null for an index out of range.
    FeedbackWidget* getFeedbackWidget(int index) const;

private:
    vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackGroup;
    QWidget* container;
    vorn::Pointer<vorn::Pointer<FeedbackWidget>> feedbacks;
};

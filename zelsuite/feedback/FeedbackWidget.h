#pragma once

#include <QGroupBox>
#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackListener.h"
#include "zelsuite/feedback/FeedbackModel.h"

class QRadioButton;

// One feedback contact of the monitor: its address and a radio button that is checked while the
// contact is occupied. A click cannot switch a contact: it asks the service for the contact's value and
// shows the answer. Every change the button shows is followed by one query of the contact.
//
// Threads: slots run on the GUI thread. The contact's changes come as signals of the panel's
// FeedbackModel (common/GuiThread.h); updateValue reads the contact when it runs.
class FeedbackWidget : public QGroupBox, public zel_client::FeedbackListener {
    Q_OBJECT

public:
    explicit FeedbackWidget(vorn::Pointer<zel_client::Feedback> contact);
    ~FeedbackWidget() override;

    // The contact's listener operation: hands its call to the model.
    void notifyValueChanged(vorn::Pointer<zel_client::Feedback> feedback, uint32_t value) override;

    vorn::Pointer<zel_client::Feedback> getFeedback() const { return feedback; }
    QRadioButton* getRadioButton() const { return radioButton; }

public slots:
    // Checked exactly while the contact's value is not 0.
    void updateValue();
    // Queries the contact, then shows its value; a failure goes to the main window's log.
    void notifyBtnToggled(bool checked);

private:
    vorn::Pointer<zel_client::Feedback> feedback;
    QRadioButton* radioButton;
    // While the button is put back after a query: that is no change of the contact, so no query follows.
    bool restoring;
    // The contact's listener; it goes first, leaving the contact and waiting for a call under way.
    FeedbackModel model;
};

/*
 * Mirrors one feedback contact in a radio button. The model's valueChanged signal and the button's
 * toggles both end in updateValue, which reads the contact. A toggle first queries the contact,
 * and the restoring flag keeps the button's own correction from starting a second query.
 */
#include "zelsuite/feedback/FeedbackWidget.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include "vorn/core/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"

FeedbackWidget::FeedbackWidget(vorn::Pointer<zel_client::Feedback> contact)
    : QGroupBox(nullptr), feedback(contact), radioButton(new QRadioButton()), restoring(false) {
    setTitle(QString::number(contact->getAddress()));
    radioButton->setObjectName("contactButton");
    // A lone radio button of its own: clicking a checked one must reach the slot as well.
    radioButton->setAutoExclusive(false);
    connect(radioButton, &QAbstractButton::toggled, this, &FeedbackWidget::notifyBtnToggled);
    QVBoxLayout* layout = new QVBoxLayout();
    layout->addWidget(radioButton);
    setLayout(layout);
    // Connected before attach, so a change reported as soon as the model listens already has its
    // slot.
    connect(&model, &FeedbackModel::valueChanged, this, &FeedbackWidget::updateValue);
    model.attach(contact);
    updateValue();
}

FeedbackWidget::~FeedbackWidget() = default;

void FeedbackWidget::updateValue() {
    assertGuiThread("FeedbackWidget::updateValue");
    radioButton->setChecked(feedback->getValue() != 0);
}

void FeedbackWidget::notifyValueChanged(vorn::Pointer<zel_client::Feedback> changed, uint32_t value) {
    model.notifyValueChanged(changed, value);
}

void FeedbackWidget::notifyBtnToggled(bool /*checked*/) {
    assertGuiThread("FeedbackWidget::notifyBtnToggled");
    if (restoring) {
        return;
    }
    try {
        feedback->query();
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
    }
    // Setting the button from the value may toggle it again; the flag turns that toggle into a
    // no-op.
    restoring = true;
    updateValue();
    restoring = false;
}

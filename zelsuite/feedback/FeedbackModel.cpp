/*
 * Turns a feedback contact's reports into valueChanged signals. The registration member attaches
 * this object as the contact's listener.
 */
#include "zelsuite/feedback/FeedbackModel.h"

FeedbackModel::FeedbackModel() : registration(this) {}

FeedbackModel::~FeedbackModel() = default;

void FeedbackModel::attach(vorn::Pointer<zel_client::Feedback> feedback) {
    registration.attach(feedback);
}

void FeedbackModel::notifyValueChanged(vorn::Pointer<zel_client::Feedback> /*feedback*/, uint32_t value) {
    emit valueChanged(value);
}

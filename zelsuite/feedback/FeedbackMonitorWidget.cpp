/*
 * Shows one page of feedback contacts in a titled group box. The constructor puts an empty
 * container inside a vertically scrolling area. Each showFeedbacks call replaces the container's
 * layout and the array of contact widgets with a new page. When building a page stops at a
 * failure, the array ends in null entries, so the count and the lookup both treat the first null
 * as the end.
 */
#include "zelsuite/feedback/FeedbackMonitorWidget.h"

#include <QHBoxLayout>
#include <QScrollArea>

#include "vorn/core/Exception.h"
#include "zelsuite/common/FlowLayout.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

FeedbackMonitorWidget::FeedbackMonitorWidget(
    vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackFunctionGroup)
    : QGroupBox(nullptr), feedbackGroup(feedbackFunctionGroup), container(new QWidget()) {
    setTitle(toQString(SuiteNls::msg(SuiteNls::FEEDBACK_MONITOR)));
    container->setObjectName("feedbackContainer");
    QScrollArea* scrollArea = new QScrollArea();
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameStyle(0);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(container);
    QHBoxLayout* layout = new QHBoxLayout();
    layout->addWidget(scrollArea);
    setLayout(layout);
}

FeedbackMonitorWidget::~FeedbackMonitorWidget() {
    // The contact widgets go while their container still exists.
    feedbacks.setNull();
}

int FeedbackMonitorWidget::getFeedbackCount() const {
    int count = 0;
    // Counts up to the first null entry, because entries after a failure stay null. Example: 8
    // contacts are asked for and the fourth throws, so the count is 3.
    while (count < feedbacks.size() && !feedbacks[count]->isNull()) {
        ++count;
    }
    return count;
}

FeedbackWidget* FeedbackMonitorWidget::getFeedbackWidget(int index) const {
    if (index < 0 || index >= feedbacks.size() || feedbacks[index]->isNull()) {
        return nullptr;
    }
    return &**feedbacks[index];
}

void FeedbackMonitorWidget::showFeedbacks(vorn::Pointer<zel_client::FeedbackBus> bus, uint32_t first,
                                          uint32_t count) {
    assertGuiThread("FeedbackMonitorWidget::showFeedbacks");
    // For count 0 the title shows first-first rather than a value below first; for first 17 and
    // count 16 it reads 17-32.
    const uint32_t last = count == 0 ? first : first + count - 1;
    setTitle(toQString(SuiteNls::msg(SuiteNls::FEEDBACK_MONITOR) + " (" + bus->getDescription() + "/" +
                       std::to_string(first) + "-" + std::to_string(last) + ")"));
    // The old layout has to go before the container can take the new one.
    delete container->layout();
    FlowLayout* layout = new FlowLayout(0);
    const int32_t size = static_cast<int32_t>(count);
    feedbacks =
        vorn::DynamicPointer<vorn::Pointer<FeedbackWidget>>(new vorn::Pointer<FeedbackWidget>[size], size);
    try {
        for (int32_t i = 0; i < size; ++i) {
            FeedbackWidget* contact =
                new FeedbackWidget(feedbackGroup->getFeedback(bus, first + static_cast<uint32_t>(i)));
            *feedbacks[i] = vorn::DynamicPointer<FeedbackWidget>(contact);
            layout->addWidget(contact);
        }
    } catch (const vorn::Exception& e) {
        // A lost connection would otherwise cost one time-out per contact.
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
    }
    container->setLayout(layout);
}

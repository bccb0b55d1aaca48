#include "zelsuite/common/TabStopButton.h"

#include <QFocusEvent>

TabStopButton::TabStopButton(const QString& text) : QPushButton(text) {}

void TabStopButton::focusInEvent(QFocusEvent* event) {
    // Past QAbstractButton's, which takes the Tab stop from the group's other buttons; outside a
    // QDialog there is no default button for QPushButton's to mind.
    QWidget::focusInEvent(event);
}

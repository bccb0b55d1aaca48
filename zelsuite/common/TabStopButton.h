#pragma once

#include <QPushButton>
#include <QString>

class QFocusEvent;

// A push button that stays a Tab stop in a QButtonGroup. Qt keeps only the last focused button of a
// group in the Tab chain and lets the arrow keys move within a group only for auto-exclusive buttons:
// the other push buttons of a group could not be reached from the keyboard at all.
class TabStopButton : public QPushButton {
public:
    explicit TabStopButton(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

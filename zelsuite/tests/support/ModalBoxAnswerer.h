#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

// Answers the modal message boxes that the code under test opens, from a timer that runs inside the
// box's own event loop, and records each box's title, text and text format.
class ModalBoxAnswerer : public QObject {
    Q_OBJECT

public:
    struct Box {
        QString title;
        QString text;
        Qt::TextFormat format;
        QMessageBox::Icon icon;
    };

    // Answers every box with the given button (the box's escape button when it has no such button).
    explicit ModalBoxAnswerer(QMessageBox::StandardButton reply = QMessageBox::Ok, QObject* parent = nullptr);
    ~ModalBoxAnswerer() override;

    void setAnswer(QMessageBox::StandardButton button) { answer = button; }
    const std::vector<Box>& getBoxes() const { return boxes; }
    // Waits, running events, until count boxes have been answered.
    bool waitForBoxes(size_t count, int timeoutMs = 30000);

private:
    void poll();

    QMessageBox::StandardButton answer;
    QTimer timer;
    std::vector<Box> boxes;
    QMessageBox* lastAnswered;
};

/*
 * Every 10 ms the timer looks at the active modal widget. Each message box that newly appears
 * there is recorded, then answered once: with the chosen button, else with its escape button, else
 * by reject().
 */
#include "ModalBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

ModalBoxAnswerer::ModalBoxAnswerer(QMessageBox::StandardButton reply, QObject* parent)
    : QObject(parent), answer(reply), lastAnswered(nullptr) {
    connect(&timer, &QTimer::timeout, this, &ModalBoxAnswerer::poll);
    timer.start(10);
}

ModalBoxAnswerer::~ModalBoxAnswerer() = default;

void ModalBoxAnswerer::poll() {
    QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box that was already answered but is still the active modal widget is skipped, so it is
    // recorded only once.
    if (box == nullptr || box == lastAnswered || !box->isVisible()) {
        return;
    }
    lastAnswered = box;
    boxes.push_back(Box{box->windowTitle(), box->text(), box->textFormat(), box->icon()});
    QAbstractButton* button = box->button(answer);
    if (button == nullptr) {
        button = box->escapeButton();
    }
    if (button != nullptr) {
        button->click();
    } else {
        box->reject();
    }
}

bool ModalBoxAnswerer::waitForBoxes(size_t count, int timeoutMs) {
    return QTest::qWaitFor([&] { return boxes.size() >= count; }, timeoutMs);
}

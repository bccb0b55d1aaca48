#pragma once

#include <QCoreApplication>
#include <QThread>

// Slots that touch widgets start with this. Other threads must reach them through a queued call; in a
// debug build a direct call from another thread stops the program at once, where it would otherwise
// corrupt a widget now and then.
inline void assertGuiThread(const char* where) {
    Q_ASSERT_X(QCoreApplication::instance() == nullptr ||
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               where, "called off the GUI thread");
    Q_UNUSED(where);
}

#include "zelsuite/main/SuiteApplication.h"

#include <QThread>
#include <exception>
#include <utility>

#include "vorn/Exception.h"
#include "zelsuite/common/GuiThread.h"

SuiteApplication::SuiteApplication(int& argc, char** argv) : QApplication(argc, argv), failed(false) {}

SuiteApplication::~SuiteApplication() = default;

bool SuiteApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const vorn::Exception& e) {
        fail(e.getMessage());
    } catch (const std::exception& e) {
        // Not of the library's family, but just as fatal to the event loop.
        fail(e.what());
    }
    return false;
}

void SuiteApplication::fail(std::string text) {
    // The event handlers of other threads (a starter's) come through here too; the record and the end
    // of the event loop belong to the GUI thread.
    if (QThread::currentThread() != thread()) {
        runOnThreadOf(this, [this, text] { fail(text); });
        return;
    }
    if (failed) {
        return;
    }
    failed = true;
    failure = std::move(text);
    QCoreApplication::exit(255);
}

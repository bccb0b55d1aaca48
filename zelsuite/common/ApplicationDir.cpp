#include "zelsuite/common/ApplicationDir.h"

#include <QCoreApplication>
#include <mutex>

namespace {
// Set on the GUI thread, read also by jobs that run the driver installer.
std::mutex pathMutex;
QString chosenPath;
} // namespace

QString ApplicationDir::path() {
    {
        std::lock_guard<std::mutex> lock(pathMutex);
        if (!chosenPath.isEmpty()) {
            return chosenPath;
        }
    }
    return QCoreApplication::applicationDirPath();
}

void ApplicationDir::setPath(const QString& directory) {
    std::lock_guard<std::mutex> lock(pathMutex);
    chosenPath = directory;
}

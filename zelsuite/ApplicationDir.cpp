#include "zelsuite/ApplicationDir.h"

#include <QCoreApplication>

namespace {
// Only touched on the GUI thread.
QString chosenPath;
} // namespace

QString ApplicationDir::path() {
    if (!chosenPath.isEmpty()) {
        return chosenPath;
    }
    return QCoreApplication::applicationDirPath();
}

void ApplicationDir::setPath(const QString& directory) {
    chosenPath = directory;
}

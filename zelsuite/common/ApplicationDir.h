#pragma once

#include <QString>

// The program's directory, where the suite's files and any Qt translation shipped with it lie. Tests
// and the screenshot program point it at a directory of their own.
class ApplicationDir {
public:
    // The directory set by setPath, else the one of the running program.
    static QString path();
    // An empty path returns to the program's own directory.
    static void setPath(const QString& directory);
};

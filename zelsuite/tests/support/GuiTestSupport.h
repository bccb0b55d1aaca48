#pragma once

#include <QListWidget>
#include <QString>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <string>

#include "zelsuite/main/ZelSuiteView.h"

// A program directory of the test's own: the suite looks for its files there while the object lives.
class TestProgramDir {
public:
    TestProgramDir();
    ~TestProgramDir();

    bool isValid() const { return directory.isValid(); }
    QString path() const { return directory.path(); }
    // The full path of a file in it, as the suite builds it.
    std::string filePath(const char* name) const;
    // Writes a file in it byte for byte.
    void write(const char* name, const std::string& content) const;
    std::string read(const char* name) const;

private:
    QTemporaryDir directory;
};

// A suite file with every setting.
extern const char SUITE_FILE_FIXTURE[];

// The parts of the main window that the tests look at.
QTreeWidget* treeOf(ZelSuiteView& window);
QListWidget* messageListOf(ZelSuiteView& window);

// Waits, running events, until the log holds count rows.
bool waitForLogRows(ZelSuiteView& window, int count, int timeoutMs = 30000);

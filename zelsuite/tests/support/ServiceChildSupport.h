#pragma once

#include <QString>
#include <QStringList>
#include <QtMessageHandler>
#include <string>
#include <vector>

#include "zelsuite/main/ZelSuiteView.h"

// The test child (zelsuite-test-child) installed as a service program in a directory.
class ChildInstallation {
public:
    // Copies the test child into the directory under the name.
    explicit ChildInstallation(const QString& directory, const char* name = "ZelService");

    // Writes the script beside the child and names it in the environment of the children started from
    // now on.
    void setScript(const std::vector<std::string>& lines) const;
    // Creates the file that the script's "await-file name" waits for.
    void createFile(const char* name) const;

    bool hasRecord() const;
    std::vector<std::string> record() const;
    // The record's lines that start with the word, without it and its blank.
    QStringList recorded(const char* word) const;
    // Waits, running events, until the record holds the line.
    bool waitForRecord(const std::string& line, int timeoutMs = 30000) const;
    // The process id that the child recorded; 0 when none.
    int processId() const;

    std::string programPath() const { return program; }

private:
    std::string program;
    std::string script;
};

// Whether the process is gone: there is none of that id, or it has ended and waits to be reaped.
bool isProcessGone(int processId);

// A numbered message as ZelService writes it with XML messages.
std::string messageLine(unsigned int id, const std::string& text, unsigned int type = 0);

// The rows of the main window's log without their time of day ("Zel: Service is ready.").
QStringList logTexts(ZelSuiteView& window);

// Collects Qt's warnings while it lives (and passes them on).
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    QStringList getWarnings() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
    QtMessageHandler previous;
};

#pragma once

#include <QObject>
#include <QString>
#include <string>

// The message log of the whole program. Any part, on any thread, posts its rows here; the main window
// shows them. A row reaches the window by the thread rule of GuiThread.h: at once when it is posted on
// the GUI thread, queued to it from any other thread. While no window shows the log, a row goes nowhere.
class MessageLog : public QObject {
    Q_OBJECT

public:
    // Row types.
    enum Type : int { MESSAGE_INFO = 0, MESSAGE_NOTICE = 1, MESSAGE_ERROR = 2 };
    // Row sources: a digital system by its type, or a part of the suite.
    enum Source : int {
        SOURCE_VELMORA = 1,
        SOURCE_HSI88 = 2,
        SOURCE_SUITE = 1000,
        SOURCE_ZEL = 1001,
        SOURCE_INSTALLER = 1002,
        SOURCE_VANDREL = 1003
    };

    // The program's one log; made on first use.
    static MessageLog& instance();

    // A row from any thread.
    static void post(int type, int source, const QString& text);
    // A row of text in ISO-8859-1, as the libraries and their failures give it.
    static void post(int type, int source, const std::string& text);
    // A short circuit has begun on the track of the digital system of that type: one notice of it.
    static void postShortCircuit(int systemType);

    // The name a row gives its source: "Suite", "Zel", ..., "?" for a source not listed.
    static const char* sourceName(int source);

signals:
    void rowPosted(int type, int source, QString text);

private:
    MessageLog() = default;
};

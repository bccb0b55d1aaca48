#pragma once

#include <QProcess>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "vorn/Event.h"
#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"

// The times that a service child is given, in milliseconds.
struct ProcessTimes {
    // The child must have started.
    int start = 10000;
    // The child must have been released (it reported ready).
    int watchdog = 15000;
    // After "<Shutdown/>" the child must have ended; then SIGTERM and this long, then SIGKILL and this long.
    int shutdown = 3000;
    int terminate = 1000;
    int kill = 1000;
    // A query waits this long for its answer.
    int query = 3000;
};

// Runs one service program as a child process on a thread of its own and speaks its line protocol:
// every output line that is a Message or a Response element goes to the subclass, queries go to the
// child's standard input, and the child is stopped with "<Shutdown/>". The child is the program of the
// command line's first word in the program's directory, never one found through PATH; its error
// output is the suite's own.
//
// The starter object belongs to the thread that made it (the GUI thread); the child's process object
// and the start watchdog exist only on the starter thread, while it runs. A subclass stops the thread
// (shutDownThread) first thing in its own destructor: the thread calls its handlers.
class ProcessStarter : public QThread {
    Q_OBJECT

public:
    // The answer to one kind of query: the subclass owns one per kind and fills it from handleResponse
    // with putAnswer. Text and hand-over are guarded by the starter's lock, so that an answer that
    // comes after its query gave up is dropped instead of answering the next query of its kind.
    class Answer {
    public:
        Answer();

    private:
        friend class ProcessStarter;
        // One query of the kind at a time.
        std::mutex busy;
        std::string text;
        vorn::Event event;
        bool waiting;
    };

    ProcessStarter();
    // Stops a running starter and its child first.
    ~ProcessStarter() override;

    // The times of the starters of this program; taken by each start and each query. GUI thread.
    static void setTimes(const ProcessTimes& times);
    static ProcessTimes getTimes();

    // The exit code of the last child that has ended; -1 while none has, or when a signal ended it.
    int getExitCode() const { return exitCode; }

public slots:
    // Starts the child on the starter thread. While the thread runs it only sets readyCount to 0.
    void startProcess();
    // Stops the child: ends the event loop, and the thread shuts the child down ("<Shutdown/>", then
    // SIGTERM, then SIGKILL). From any other thread it waits until the thread has ended, also while the
    // child is still starting, and then calls notifyProcessStopped when a child had come up. On the
    // starter thread itself (the watchdog) it only ends the event loop and notifies.
    void stopProcess();
    // Whether the child runs: one that is still starting or already being shut down does not.
    bool isProcessRunning();

protected slots:
    // The child has been released; the subclass posts this to the starter object, so it runs on the
    // starter object's thread.
    virtual void notifyProcessStarted();
    // stopProcess has stopped a running child.
    virtual void notifyProcessStopped();
    // The child did not start (0 failed to start, 1 crashed, 2 timed out, 3 read error, 4 write error,
    // 5 unknown); the watchdog reports 2 as it stops a child that did not become ready in time. Called
    // on the starter thread.
    virtual void notifyProcessError(uint error);

protected:
    // One Message line of the child, on the starter thread; true ends the current reading pass (lines
    // still buffered are read when the next output arrives).
    virtual bool handleMessage(vorn::Pointer<vorn::XmlElement> element);
    // One Response line of the child, on the starter thread.
    virtual void handleResponse(vorn::Pointer<vorn::XmlElement> element);

    void run() override;

    // The program name (found in the program's directory) and its arguments, split by Qt's rules: a
    // part in double quotes is one argument.
    void setCommandLine(std::string line);
    // Writes the text as it stands to the child's standard input; the byte count Qt reports, -1 when
    // no child runs. Starter thread only.
    qint64 writeToProcess(std::string text);
    // Stops the start watchdog: the child has been released. Starter thread only.
    void stopWatchdog();
    // The subclass releases the child: stops the watchdog, and notifyProcessStarted runs on the starter
    // object's thread, the GUI thread (common/GuiThread.h). Starter thread only.
    void release();

    // Writes "<Query>", the element text, "</Query>" and a line feed to the child and waits up to the
    // query time for the answer; the answer's text, or the empty text when none came in time, when the
    // child stopped meanwhile or when no child runs (then nothing is written).
    std::string query(Answer& answer, std::string element);
    // Hands text to the query of that kind that waits now; false, and the text is dropped, when none waits.
    bool putAnswer(Answer& answer, std::string text);

    // Ends the thread and its child and waits for it, without notifications.
    void shutDownThread();

    // Ready messages counted since the last start; raised and tested by the subclasses.
    std::atomic<unsigned int> readyCount;

private slots:
    void notifyDataFromProcessReady();
    void notifyProcessFinished();
    void notifyWatchdogExpired();

private:
    // Asks the child to end, then terminates and kills it, each step bounded by its time.
    void shutDownChild();
    // Ends the hand-over of queries to the child and wakes the queries that wait.
    void closeChannel();

    static vorn::Logger logger;

    std::string commandLine;
    // Taken on the starter's own thread as each start begins.
    QString programDirectory;
    ProcessTimes runTimes;

    // Starter thread only, while run() runs.
    std::unique_ptr<QProcess> process;
    std::unique_ptr<QTimer> watchdog;

    std::atomic<bool> childRunning;
    std::atomic<bool> childStarted;
    std::atomic<bool> stopRequested;
    std::atomic<int> exitCode;

    // Guards channel, the waiting queries and every Answer.
    std::mutex channelMutex;
    // The process object of the running child, to which queries hand their lines.
    QProcess* channel;
    std::set<Answer*> waitingAnswers;
};

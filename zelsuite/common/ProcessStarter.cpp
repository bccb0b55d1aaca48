#include "zelsuite/common/ProcessStarter.h"

#include <QByteArray>
#include <QDir>
#include <QMetaObject>
#include <QStringList>
#include <exception>
#include <sstream>
#include <utility>

#include "vorn/platform/ChildDescriptors.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlParser.h"
#include "zelsuite/common/ApplicationDir.h"
#include "zelsuite/common/GuiThread.h"

vorn::Logger ProcessStarter::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ProcessStarter");

namespace {

std::mutex timesMutex;
ProcessTimes currentTimes;

// readLine takes at most one less than this; a longer line comes out in pieces.
const qint64 lineBufferSize = 1024;

} // namespace

ProcessStarter::Answer::Answer() : event(true, false), waiting(false) {}

ProcessStarter::ProcessStarter()
    : readyCount(0), childRunning(false), childStarted(false), stopRequested(false), exitCode(-1),
      channel(nullptr) {}

ProcessStarter::~ProcessStarter() {
    shutDownThread();
}

void ProcessStarter::setTimes(const ProcessTimes& times) {
    std::lock_guard<std::mutex> lock(timesMutex);
    currentTimes = times;
}

ProcessTimes ProcessStarter::getTimes() {
    std::lock_guard<std::mutex> lock(timesMutex);
    return currentTimes;
}

void ProcessStarter::setCommandLine(std::string line) {
    commandLine = std::move(line);
}

void ProcessStarter::startProcess() {
    readyCount = 0;
    if (isRunning()) {
        return;
    }
    // Read here: the program directory belongs to the GUI thread.
    programDirectory = ApplicationDir::path();
    runTimes = getTimes();
    stopRequested = false;
    childStarted = false;
    start(QThread::InheritPriority);
}

bool ProcessStarter::isProcessRunning() {
    return childRunning;
}

void ProcessStarter::stopProcess() {
    if (QThread::currentThread() == this) {
        // The watchdog: the thread shuts the child down once its event loop has ended.
        quit();
        notifyProcessStopped();
        return;
    }
    if (!isRunning()) {
        return;
    }
    // A child that is still starting is stopped as soon as it has come up.
    bool stopsChild = childRunning || !childStarted;
    shutDownThread();
    if (stopsChild && childStarted) {
        notifyProcessStopped();
    }
}

void ProcessStarter::shutDownThread() {
    if (!isRunning()) {
        return;
    }
    stopRequested = true;
    quit();
    // Every step of the thread's shut-down is bounded by its time; a bounded wait here could give up
    // before the thread ends, and a QThread destroyed while it runs ends the program.
    wait();
}

void ProcessStarter::stopWatchdog() {
    if (watchdog) {
        watchdog->stop();
    }
}

void ProcessStarter::release() {
    stopWatchdog();
    runOnThreadOf(this, &ProcessStarter::notifyProcessStarted);
}

qint64 ProcessStarter::writeToProcess(std::string text) {
    if (!process || process->state() != QProcess::Running) {
        return -1;
    }
    return process->write(text.data(), static_cast<qint64>(text.size()));
}

void ProcessStarter::run() {
    process = std::make_unique<QProcess>();
    watchdog = std::make_unique<QTimer>();
    watchdog->setSingleShot(true);
    // A coarse timer may fire a little early.
    watchdog->setTimerType(Qt::PreciseTimer);
    connect(watchdog.get(), &QTimer::timeout, this, &ProcessStarter::notifyWatchdogExpired,
            Qt::DirectConnection);
    connect(process.get(), &QProcess::readyRead, this, &ProcessStarter::notifyDataFromProcessReady,
            Qt::DirectConnection);
    connect(process.get(), &QProcess::finished, this, &ProcessStarter::notifyProcessFinished,
            Qt::DirectConnection);
    connect(
        process.get(), &QProcess::stateChanged, process.get(),
        [this](QProcess::ProcessState state) { childRunning = state == QProcess::Running; },
        Qt::DirectConnection);

    QStringList words = QProcess::splitCommand(
        QString::fromLatin1(commandLine.data(), static_cast<qsizetype>(commandLine.size())));
    // An absolute path: a bare name would be looked up in PATH, not in the program's directory.
    QString program =
        words.isEmpty() ? QString() : QDir(programDirectory).absoluteFilePath(words.takeFirst());
    process->setProgram(program);
    process->setArguments(words);
    process->setWorkingDirectory(programDirectory);
    // Not read here; a channel of its own would only pile up.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child gets none of this program's other descriptors: a pipe end held there would keep its
    // reader from ever seeing the end. QProcess learns of a failed exec through its own close-on-exec
    // pipe, which therefore stays open until the exec.
    process->setChildProcessModifier([] { vorn::platform::keepOnlyStandardDescriptors(); });
    process->start(QIODevice::ReadWrite);

    if (process->waitForStarted(runTimes.start)) {
        {
            std::lock_guard<std::mutex> lock(channelMutex);
            channel = process.get();
        }
        childStarted = true;
        if (!stopRequested) {
            watchdog->start(runTimes.watchdog);
            exec();
        }
        watchdog->stop();
    } else {
        notifyProcessError(static_cast<uint>(process->error()));
    }

    process->disconnect(process.get());
    closeChannel();
    shutDownChild();
    if (process->state() == QProcess::NotRunning && childStarted) {
        exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }
    process->disconnect(this);
    watchdog.reset();
    process.reset();
}

void ProcessStarter::shutDownChild() {
    if (process->state() == QProcess::Running) {
        process->write("<Shutdown/>\n");
        process->waitForFinished(runTimes.shutdown);
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(runTimes.terminate);
        }
    }
    // Also a child whose start timed out.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(runTimes.kill);
    }
}

void ProcessStarter::closeChannel() {
    std::lock_guard<std::mutex> lock(channelMutex);
    channel = nullptr;
    // From here on the child is on its way out: no query, no release reaches it any more.
    childRunning = false;
    for (Answer* answer : waitingAnswers) {
        answer->waiting = false;
        answer->event.notify();
    }
    waitingAnswers.clear();
}

std::string ProcessStarter::query(Answer& answer, std::string element) {
    std::lock_guard<std::mutex> busy(answer.busy);
    std::string line = "<Query>" + element + "</Query>\n";
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        answer.text.clear();
        // Reset before the line goes out, so that only an answer to this query can set it.
        answer.event.reset();
        if (channel == nullptr || !childRunning) {
            return std::string();
        }
        answer.waiting = true;
        waitingAnswers.insert(&answer);
        // The process object is not thread-safe: the line is written on the starter thread. The call
        // goes with the object if it is destroyed first.
        QProcess* target = channel;
        QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
        runOnThreadOf(
            target,
            [target, bytes] {
                if (target->state() == QProcess::Running) {
                    target->write(bytes);
                }
            },
            Qt::QueuedConnection);
    }
    answer.event.wait(static_cast<uint32_t>(getTimes().query));

    std::lock_guard<std::mutex> lock(channelMutex);
    answer.waiting = false;
    waitingAnswers.erase(&answer);
    answer.event.reset();
    std::string text;
    text.swap(answer.text);
    return text;
}

bool ProcessStarter::putAnswer(Answer& answer, std::string text) {
    std::lock_guard<std::mutex> lock(channelMutex);
    if (!answer.waiting) {
        return false;
    }
    answer.text = std::move(text);
    answer.waiting = false;
    waitingAnswers.erase(&answer);
    answer.event.notify();
    return true;
}

void ProcessStarter::notifyDataFromProcessReady() {
    vorn::XmlParser parser;
    char buffer[lineBufferSize];
    while (process->canReadLine()) {
        qint64 length = process->readLine(buffer, lineBufferSize);
        if (length <= 0) {
            return;
        }
        try {
            std::istringstream stream(std::string(buffer, static_cast<size_t>(length)));
            vorn::Pointer<vorn::XmlElement> element = parser.parse(stream)->getMainElement();
            if (element.isNull()) {
                continue;
            }
            const std::string& name = element->name();
            if (name == "Message") {
                if (handleMessage(element)) {
                    return;
                }
            } else if (name == "Response") {
                handleResponse(element);
            }
        } catch (const std::exception&) {
            // Not XML (a log line of the child, a piece of a long line) or a line its handler refused.
        }
    }
}

void ProcessStarter::notifyProcessFinished() {
    quit();
}

void ProcessStarter::notifyWatchdogExpired() {
    // The child never reported ready: said in the log before it is stopped.
    notifyProcessError(static_cast<uint>(QProcess::Timedout));
    stopProcess();
}

bool ProcessStarter::handleMessage(vorn::Pointer<vorn::XmlElement> /*element*/) {
    return false;
}

void ProcessStarter::handleResponse(vorn::Pointer<vorn::XmlElement> /*element*/) {}

void ProcessStarter::notifyProcessStarted() {}

void ProcessStarter::notifyProcessStopped() {}

void ProcessStarter::notifyProcessError(uint /*error*/) {}

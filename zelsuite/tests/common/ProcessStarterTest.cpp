// The starters of service children, run with a stand-in child: the release of the local ZelService
// and its log rows, the line reader, the steps of a stop, queries, and where the program comes from.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "vorn/DataConverter.h"
#include "vorn/XmlAttribute.h"
#include "zelsuite/common/ProcessStarter.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/service/ZelServiceStarter.h"

using Script = std::vector<std::string>;
// Registers the script type so that QTest::addColumn and QFETCH can carry a list of script lines
// as a data column.
Q_DECLARE_METATYPE(Script)

namespace {

// messageLine builds a message line from an Id and a text. release_data shows the pattern: two
// lines with Id 1, 11 or 12, in any order and even repeated, release the ZelService starter, and
// one line alone does not.
const std::string READY = messageLine(1, "Service is ready.");
const std::string SERVER = messageLine(11, "Server at Port 51400 started.");
const std::string BOUND = messageLine(12, "Server at Port 51400 started. Bound at 127.0.0.1");
// Scripts end with it: once its row is in the log, every line before it has been handled.
const std::string MARK = messageLine(9, "mark");

std::string print(const std::string& line) {
    return "print " + line;
}

// Generous everywhere but where a case needs a short time.
ProcessTimes times(int watchdog = 60000, int shutdown = 60000, int terminate = 60000) {
    // Start, kill and query always get a minute here. Only the watchdog and the two stop graces
    // can be shortened by a case, so a slow machine never trips a stage the case is not about.
    ProcessTimes t;
    t.start = 60000;
    t.watchdog = watchdog;
    t.shutdown = shutdown;
    t.terminate = terminate;
    t.kill = 60000;
    t.query = 60000;
    return t;
}

// This is the row logged when the watchdog ends a start that was never released. release() tells
// such rows apart by comparing the last row with it.
const QString START_TIMEOUT_ROW = "Zel: Error while starting Zel-service. Errorcode: 2";

// A starter of its own kind: released by Id 1, counting what it is told, with one kind of query.
class TestStarter : public ProcessStarter {
    Q_OBJECT

public:
    // The quoted first argument has to reach the child as the single argument "first argument".
    // argumentsAndWorkingDirectory checks this.
    TestStarter() { setCommandLine("ZelService \"first argument\" second"); }
    // Stops the starter's thread in the destructor body, which runs before the counters and the
    // answer slot below are destroyed.
    ~TestStarter() override { shutDownThread(); }

    // Writes the query to the child and returns the answer that handleResponse puts into the
    // clients slot. The tests show it returns an empty string when no child runs, when the query
    // time runs out, or when a stop ends the wait.
    std::string queryClients() { return query(clients, "<Clients/>"); }

    // These are atomic because the test polls them while the starter's own thread, or a thread
    // started by a test, may change them.
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> errors{0};
    std::atomic<int> responses{0};
    std::atomic<int> dropped{0};

protected:
    // Releases the starter on any message whose Id attribute reads as 1, so a single READY line is
    // enough here. ZelServiceStarter needs two counted lines. Every element gets false back.
    bool handleMessage(vorn::Pointer<vorn::XmlElement> element) override {
        if (vorn::DataConverter::toUnsignedInt(element->getAttribute("Id")->getValue()) == 1) {
            release();
        }
        return false;
    }

    // Takes the text of the Clients child of the response. If putAnswer refuses it, as it does
    // when no query waits (see lateAnswerIsDropped), the answer counts as dropped. Every response
    // counts in responses, whether it has a Clients child or not, and lateAnswerIsDropped waits on
    // that count.
    void handleResponse(vorn::Pointer<vorn::XmlElement> element) override {
        vorn::Pointer<vorn::XmlElement> answer = element->getElement("Clients");
        if (!answer.isNull() && !putAnswer(clients, answer->getFirstValue())) {
            ++dropped;
        }
        ++responses;
    }

protected slots:
    // A child that ends by itself, as in childEndsByItself, leaves stopped at 0. Only stopProcess
    // is expected to count one.
    void notifyProcessStarted() override { ++started; }
    void notifyProcessStopped() override { ++stopped; }
    void notifyProcessError(uint) override { ++errors; }

private:
    // The single answer slot that queryClients waits on and handleResponse fills.
    Answer clients;
};

// The starter is itself a QThread, so the end of a start or a stop can be awaited through
// isFinished, for up to a minute.
bool waitForThreadEnd(QThread& thread) {
    return QTest::qWaitFor([&] { return thread.isFinished(); }, 60000);
}

} // namespace

class ProcessStarterTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", SUITE_FILE_FIXTURE);
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        child = std::make_unique<ChildInstallation>(dir->path());
        ProcessStarter::setTimes(times());
    }

    // The catalogue pointer is process-wide, so it is cleared here or it would carry over into the
    // next test.
    void cleanup() {
        window.reset();
        child.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    // Each row gives the child's script, the watchdog time in ms, whether localZelStarted must
    // fire, and the exact log rows in order. The mark row comes last, so once it is logged every
    // line before it has been handled.
    void release_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("watchdog");
        QTest::addColumn<bool>("released");
        QTest::addColumn<QStringList>("rows");
        const QString ready = "Zel: Service is ready.";
        const QString server = "Zel: Server at Port 51400 started.";
        const QString mark = "Zel: mark";
        QTest::newRow("1 then 11") << Script{print(READY), print(SERVER), print(MARK)} << 60000 << true
                                   << QStringList{ready, server, mark};
        QTest::newRow("11 then 1") << Script{print(SERVER), print(READY), print(MARK)} << 60000 << true
                                   << QStringList{server, ready, mark};
        QTest::newRow("1 then 12, bound to an address")
            << Script{print(READY), print(BOUND), print(MARK)} << 60000 << true
            << QStringList{ready, "Zel: Server at Port 51400 started. Bound at 127.0.0.1", mark};
        QTest::newRow("occurrences count, not kinds") << Script{print(READY), print(READY), print(MARK)}
                                                      << 60000 << true << QStringList{ready, ready, mark};
        QTest::newRow("a third counted line changes nothing")
            << Script{print(READY), print(SERVER), print(SERVER), print(MARK)} << 60000 << true
            << QStringList{ready, server, server, mark};
        // Only one counted line arrives, so with a one-second watchdog the starter gives up and
        // adds the timeout row after the mark.
        QTest::newRow("1 alone: stopped by the watchdog")
            << Script{print(READY), print(MARK)} << 1000 << false
            << QStringList{ready, mark, START_TIMEOUT_ROW};
        // A line without Type is not logged and not counted. The line without Id is logged but not
        // counted. That leaves READY as the only counted line, so the watchdog fires.
        QTest::newRow("without Type nothing is logged, without Id nothing counts")
            << Script{print("<Message Id=\"0011\">no type</Message>"),
                      print("<Message Type=\"0\">no id</Message>"), print(READY), print(MARK)}
            << 1000 << false << QStringList{"Zel: no id", ready, mark, START_TIMEOUT_ROW};
        // The child reports a failed start and then exits on its own. There is no release and no
        // timeout row, because the thread ends before the watchdog.
        QTest::newRow("the start failed and the child ends")
            << Script{print(messageLine(6, "Service not started. Error while opening the configfile.", 2)),
                      print(MARK), "exit 0"}
            << 60000 << false
            << QStringList{"Zel: Service not started. Error while opening the configfile.", mark};
    }

    // The ZelService starter: what releases the child, once, on the GUI thread; its log rows.
    void release() {
        QFETCH(Script, script);
        QFETCH(int, watchdog);
        QFETCH(bool, released);
        QFETCH(QStringList, rows);
        child->setScript(script);
        ProcessStarter::setTimes(times(watchdog));
        // The spy counts how often the window's signal fires. The lambda records the thread it
        // fires on, which must be the GUI thread.
        QSignalSpy releases(window.get(), &ZelSuiteView::localZelStarted);
        QThread* releaseThread = nullptr;
        connect(window.get(), &ZelSuiteView::localZelStarted, this,
                [&] { releaseThread = QThread::currentThread(); });

        ZelServiceStarter starter;
        // Wired as the window wires its own starter.
        connect(&starter, &ZelServiceStarter::serviceReady, window.get(),
                &ZelSuiteView::notifyLocalZelStarted);
        // The clock lets the watchdog case prove that the stop came only after the watchdog time
        // had passed.
        QElapsedTimer clock;
        clock.start();
        starter.startProcess();
        // The test first waits for the expected number of rows, then compares them exactly, so a
        // missing or extra row fails the comparison and not the wait.
        QVERIFY(waitForLogRows(*window, static_cast<int>(rows.size()), 60000));
        QCOMPARE(logTexts(*window), rows);
        QCOMPARE(releases.count(), released ? 1 : 0);
        if (released) {
            QCOMPARE(releaseThread, QThread::currentThread());
            QVERIFY(starter.isProcessRunning());
            starter.stopProcess();
        } else if (rows.last() == START_TIMEOUT_ROW) {
            // The watchdog stops the child the ordinary way, and only once its time is up.
            QVERIFY(waitForThreadEnd(starter));
            QVERIFY(clock.elapsed() >= watchdog);
            QCOMPARE(starter.getExitCode(), 0);
        } else {
            QVERIFY(waitForThreadEnd(starter));
        }
        QVERIFY(!starter.isProcessRunning());
        // The child's own process id must no longer exist, not just be reported as stopped by the
        // starter.
        QVERIFY(isProcessGone(child->processId()));
        // A child that ended by itself is told nothing.
        const bool endsByItself = script.back() == "exit 0";
        QCOMPARE(child->recorded("in"), endsByItself ? QStringList{} : QStringList{"<Shutdown/>"});
        // In every row the child ended at <Shutdown/> or on its own, so it never received a
        // signal.
        QVERIFY(child->recorded("signal").empty());
        // These counts are checked again after the stop: the stop must not release a second time
        // or add rows.
        QCOMPARE(releases.count(), released ? 1 : 0);
        QCOMPARE(logTexts(*window).size(), rows.size());
    }

    void lineReader_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("rows");
        // A message line of about 2000 characters produces no row at all. The lines before and
        // after it are still read whole.
        QTest::newRow("a line of 2000 characters is dropped in pieces")
            << Script{print(messageLine(5, "before")), print(messageLine(5, std::string(1980, 'x'))),
                      print(messageLine(5, "after")), print(MARK)}
            << QStringList{"Zel: before", "Zel: after", "Zel: mark"};
        // A plain log line, an event, an unclosed Message tag, a response and an empty line each
        // produce no row. Only the two complete messages and the mark are logged.
        QTest::newRow("plain lines and other elements are ignored")
            << Script{print("2024.01.01 12:00:00,000 ERROR [Velmora] no answer"),
                      print(messageLine(5, "one")),
                      print("<Event System=\"1\"><Power>1</Power></Event>"),
                      print("<Message Id=\"0005\""),
                      print("<Response Errors=\"0\" System=\"0\"/>"),
                      print(""),
                      print(messageLine(5, "two")),
                      print(MARK)}
            << QStringList{"Zel: one", "Zel: two", "Zel: mark"};
        // eprint writes to the child's error output, which the starter does not read.
        QTest::newRow("error output is not read") << Script{"eprint " + messageLine(5, "on error output"),
                                                            print(messageLine(5, "on output")), print(MARK)}
                                                  << QStringList{"Zel: on output", "Zel: mark"};
        // Entities in the text are decoded for the row. Type 2 colours the row red, which
        // lineReader checks for this row.
        QTest::newRow("text with entities, type as given")
            << Script{print(messageLine(43, "Velmora starting failed: &lt;Emergency&gt; &amp; more", 2)),
                      print(MARK)}
            << QStringList{"Zel: Velmora starting failed: <Emergency> & more", "Zel: mark"};
    }

    void lineReader() {
        QFETCH(Script, script);
        QFETCH(QStringList, rows);
        child->setScript(script);
        ZelServiceStarter starter;
        starter.startProcess();
        QVERIFY(waitForLogRows(*window, static_cast<int>(rows.size()), 60000));
        QCOMPARE(logTexts(*window), rows);
        if (rows.first().startsWith("Zel: Velmora")) {
            QCOMPARE(messageListOf(*window)->item(0)->foreground().color(), QColor(Qt::red));
        }
        starter.stopProcess();
    }

    // "Service has stopped." ends the reading pass: what came with it waits for the next output.
    void serviceStoppedEndsThePass() {
        // A single print carries three message lines joined by escaped line breaks, so all three
        // reach the reader in one output.
        child->setScript({print(messageLine(2, "Service has stopped.") + "\\n" + messageLine(5, "one") +
                                "\\n" + messageLine(5, "two")),
                          "await-file go", print(MARK)});
        ZelServiceStarter starter;
        starter.startProcess();
        QVERIFY(waitForLogRows(*window, 1, 60000));
        // Nothing else comes until the child writes again.
        QTest::qWait(300);
        QCOMPARE(logTexts(*window), QStringList{"Zel: Service has stopped."});
        // Once "go" exists the child prints the mark. That new output starts a pass that also logs
        // the held lines, giving four rows.
        child->createFile("go");
        QVERIFY(waitForLogRows(*window, 4, 60000));
        QCOMPARE(logTexts(*window),
                 (QStringList{"Zel: Service has stopped.", "Zel: one", "Zel: two", "Zel: mark"}));
        starter.stopProcess();
    }

    void stopSteps_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("shutdown");
        QTest::addColumn<int>("terminate");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<int>("exitCode");
        // Each row gives the script, the shutdown grace, the terminate grace, the signals the
        // child records, and the exit code the starter reports. 128 + 15 is 143, where 15 is
        // SIGTERM.
        QTest::newRow("ends at <Shutdown/>") << Script{print(READY)} << 60000 << 60000 << QStringList{} << 0;
        QTest::newRow("ignores <Shutdown/>: SIGTERM after the grace")
            << Script{"ignore-shutdown", print(READY)} << 300 << 60000 << QStringList{"TERM"} << 128 + 15;
        // After two 300 ms graces the child is killed. Only TERM is recorded, because SIGKILL
        // cannot be caught. The exit code is -1, as it is for a crash in childEndsByItself.
        QTest::newRow("ignores SIGTERM too: killed") << Script{"ignore-shutdown", "ignore-term", print(READY)}
                                                     << 300 << 300 << QStringList{"TERM"} << -1;
    }

    void stopSteps() {
        QFETCH(Script, script);
        QFETCH(int, shutdown);
        QFETCH(int, terminate);
        QFETCH(QStringList, received);
        QFETCH(int, exitCode);
        child->setScript(script);
        ProcessStarter::setTimes(times(60000, shutdown, terminate));
        TestStarter starter;
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 1; }, 60000));
        QVERIFY(starter.isProcessRunning());

        QElapsedTimer clock;
        clock.start();
        // stopProcess returns only once the thread has finished; the next line checks this right
        // away.
        starter.stopProcess();
        QVERIFY(starter.isFinished());
        QVERIFY(!starter.isProcessRunning());
        QVERIFY(isProcessGone(child->processId()));
        // Whenever a signal was needed, at least the shutdown grace must have passed before the
        // stop returned.
        QVERIFY(clock.elapsed() >= (received.empty() ? 0 : shutdown));
        // <Shutdown/> is always the first step of a stop, even for a child that ignores it.
        QCOMPARE(child->recorded("in"), QStringList{"<Shutdown/>"});
        QCOMPARE(child->recorded("signal"), received);
        QCOMPARE(starter.getExitCode(), exitCode);
        QCOMPARE(starter.stopped.load(), 1);
        QCOMPARE(starter.errors.load(), 0);
        // Stopped already: nothing more happens.
        starter.stopProcess();
        QCOMPARE(starter.stopped.load(), 1);
    }

    void childEndsByItself_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("exits") << "exit 3" << 3;
        QTest::newRow("crashes") << "crash" << -1;
    }

    void childEndsByItself() {
        QFETCH(QString, end);
        QFETCH(int, exitCode);
        // The child waits for the file "end" before ending, so the test sees the start first and
        // only then lets the child end.
        child->setScript({print(READY), "await-file end", end.toStdString()});
        TestStarter starter;
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 1; }, 60000));
        child->createFile("end");
        QVERIFY(waitForThreadEnd(starter));
        QVERIFY(!starter.isProcessRunning());
        QCOMPARE(starter.getExitCode(), exitCode);
        QVERIFY(child->recorded("in").empty());
        // An end that the child chose is neither a stop nor an error, and a later stopProcess
        // still counts nothing.
        QCOMPARE(starter.stopped.load(), 0);
        QCOMPARE(starter.errors.load(), 0);
        starter.stopProcess();
        QCOMPARE(starter.stopped.load(), 0);

        // Nothing runs, so a query writes nothing and returns at once.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(starter.queryClients(), std::string());
        // With nothing running, the query returns well within its one-minute time and writes
        // nothing to the child.
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(child->recorded("in").empty());

        // A new start begins afresh.
        child->setScript({print(READY)});
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 2; }, 60000));
        starter.stopProcess();
        QCOMPARE(starter.stopped.load(), 1);
    }

    void queryAnsweredInTime() {
        child->setScript({print(READY), "await <Query><Clients/></Query>",
                          print("<Response Error=\"0\"><Clients>2</Clients></Response>")});
        TestStarter starter;
        // A query before any start returns empty. The recorded input at the end shows it wrote
        // nothing to the child.
        QCOMPARE(starter.queryClients(), std::string());
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 1; }, 60000));
        QCOMPARE(starter.queryClients(), std::string("2"));
        starter.stopProcess();
        QCOMPARE(child->recorded("in"), (QStringList{"<Query><Clients/></Query>", "<Shutdown/>"}));
    }

    // An answer that comes after its query gave up is dropped: the next query of its kind waits for
    // its own answer instead of returning the empty text at once.
    void lateAnswerIsDropped() {
        // The child answers the first query only after the file "late" exists, which is long after
        // the 200 ms query time. The second query is answered at once with 2.
        child->setScript({print(READY), "await <Query><Clients/></Query>", "await-file late",
                          print("<Response Error=\"0\"><Clients>1</Clients></Response>"),
                          "await <Query><Clients/></Query>",
                          print("<Response Error=\"0\"><Clients>2</Clients></Response>")});
        TestStarter starter;
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 1; }, 60000));
        ProcessTimes shortQuery = times();
        shortQuery.query = 200;
        // setTimes applies to every starter, and here it already holds for the running starter's
        // next query.
        ProcessStarter::setTimes(shortQuery);
        QCOMPARE(starter.queryClients(), std::string());
        child->createFile("late");
        QVERIFY(QTest::qWaitFor([&] { return starter.responses == 1; }, 60000));
        // The late answer 1 found no query waiting, so it was dropped.
        QCOMPARE(starter.dropped.load(), 1);
        ProcessStarter::setTimes(times());
        QCOMPARE(starter.queryClients(), std::string("2"));
        // dropped is still 1, and the second query got 2: the stale 1 did not stay in the slot to
        // be returned.
        QCOMPARE(starter.dropped.load(), 1);
        starter.stopProcess();
    }

    void stopWhileAQueryWaits() {
        child->setScript({print(READY)});
        TestStarter starter;
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 1; }, 60000));
        // The start value is not empty, so the comparison below proves that the query itself
        // returned the empty string.
        std::string answer = "none yet";
        QElapsedTimer clock;
        clock.start();
        // The query blocks, so it runs on its own thread. waitForRecord makes sure the query was
        // written before the stop.
        std::thread asking([&] { answer = starter.queryClients(); });
        QVERIFY(child->waitForRecord("in <Query><Clients/></Query>"));
        starter.stopProcess();
        asking.join();
        QCOMPARE(answer, std::string());
        // The stop ended the wait; the query's own time is a minute.
        QVERIFY(clock.elapsed() < 30000);
    }

    void argumentsAndWorkingDirectory() {
        child->setScript({print(READY)});
        TestStarter starter;
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 1; }, 60000));
        starter.stopProcess();
        // The child records its arguments and its working directory. The quoted argument arrives
        // whole, and the working directory is the program directory.
        QCOMPARE(child->recorded("arg"), (QStringList{"first argument", "second"}));
        QCOMPARE(child->recorded("cwd"), QStringList{dir->path()});
    }

    // A file this program holds open, not close-on-exec as no descriptor is by default, and whatever
    // else it inherited itself: the child sees none of them.
    void childGetsNoDescriptorButTheStandardOnes() {
        // fopen leaves the descriptor inheritable, so it would show up among the child's
        // descriptors if the starter passed it on.
        std::FILE* held = std::fopen((dir->path() + "/held").toLocal8Bit().constData(), "w");
        QVERIFY(held != nullptr);
        child->setScript({print(READY)});
        TestStarter starter;
        starter.startProcess();
        QVERIFY(QTest::qWaitFor([&] { return starter.started == 1; }, 60000));
        starter.stopProcess();
        std::fclose(held);
        // The child did write its record: the empty list is its own finding.
        QVERIFY(!child->recorded("pid").empty());
        QCOMPARE(child->recorded("fd"), QStringList{});
    }

    // The program is looked for in the program's directory only, never in PATH.
    void missingProgramIsNotLookedForInPath() {
        std::filesystem::remove(child->programPath());
        QTemporaryDir other;
        ChildInstallation decoy(other.path());
        // The decoy's script would release a starter. Putting its directory first on PATH means
        // the start would succeed if PATH were searched.
        decoy.setScript({print(READY), print(SERVER)});
        QByteArray path = qgetenv("PATH");
        qputenv("PATH", other.path().toLocal8Bit() + ":" + path);
        ZelServiceStarter starter;
        starter.startProcess();
        QVERIFY(waitForThreadEnd(starter));
        qputenv("PATH", path);
        QVERIFY(waitForLogRows(*window, 1));
        // Errorcode 0 is what this failed start reports, shown as a red row.
        QCOMPARE(logTexts(*window), QStringList{"Zel: Error while starting Zel-service. Errorcode: 0"});
        QCOMPARE(messageListOf(*window)->item(0)->foreground().color(), QColor(Qt::red));
        // The decoy never ran, because it left no record.
        QVERIFY(!decoy.hasRecord());
        QVERIFY(!starter.isProcessRunning());
    }

private:
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
    std::unique_ptr<ChildInstallation> child;
};

QTEST_MAIN(ProcessStarterTest)
#include "ProcessStarterTest.moc"

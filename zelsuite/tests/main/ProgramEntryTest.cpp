// The program entry run in-process: start with and without the suite file, the language, and an
// exception that a slot lets escape. Each run makes and destroys its own application object, so this
// program has no application of its own; a pre-routine puts a driver into each one the entry makes.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/GuiTestSupport.h"
#include "../support/ModalBoxAnswerer.h"
#include "../support/ServiceChildSupport.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "zel_client/errors/ZelNls.h"
#include "zelsuite/common/ApplicationDir.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ProgramEntry.h"
#include "zelsuite/main/ZelSuiteDlg.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

// One run of the entry: what the test does once the window shows, and what was seen.
struct Run {
    // At the main window's show event: before the event loop has run, so before the window is active.
    std::function<void(ZelSuiteView&)> atShow;
    // Once the window is shown and active, as a user has it in front of them.
    std::function<void(ZelSuiteView&)> whileShown;
    std::vector<ModalBoxAnswerer::Box> boxes;
    bool windowSeen = false;
    bool timedOut = false;
    // The main window the run showed; null again once it is gone.
    QPointer<ZelSuiteView> window;
};

Run* currentRun = nullptr;

// Lives in the application object of one run.
class RunDriver : public QObject {
public:
    RunDriver(Run* driven, QObject* parent)
        : QObject(parent), run(driven), answerer(new ModalBoxAnswerer(QMessageBox::Ok, this)) {
        QCoreApplication::instance()->installEventFilter(this);
        connect(&poller, &QTimer::timeout, this, [this] { poll(); });
        poller.start(10);
        // A safety net only: a run that hangs ends as a failed test instead of a hung one.
        QTimer::singleShot(120000, this, [this] {
            this->run->timedOut = true;
            QCoreApplication::exit(99);
        });
    }

    ~RunDriver() override { run->boxes = answerer->getBoxes(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !showSeen) {
            ZelSuiteView* window = qobject_cast<ZelSuiteView*>(watched);
            if (window != nullptr) {
                showSeen = true;
                if (run->atShow) {
                    run->atShow(*window);
                }
            }
        }
        return false;
    }

private:
    // The window's activation arrives from the window system some time after the show: the window
    // is taken only once it is active, so that what the test sees does not depend on that moment.
    void poll() {
        ZelSuiteView* window = shownMainWindow();
        if (window == nullptr || !window->isActiveWindow() || done) {
            return;
        }
        run->window = window;
        run->windowSeen = true;
        done = true;
        if (run->whileShown) {
            run->whileShown(*window);
        }
    }

    static ZelSuiteView* shownMainWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            ZelSuiteView* window = qobject_cast<ZelSuiteView*>(widget);
            if (window != nullptr && window->isVisible()) {
                return window;
            }
        }
        return nullptr;
    }

    Run* run;
    ModalBoxAnswerer* answerer;
    QTimer poller;
    bool showSeen = false;
    bool done = false;
};

void preRoutine() {
    if (currentRun != nullptr) {
        new RunDriver(currentRun, QCoreApplication::instance());
    }
}

int runEntry(Run& run, const QStringList& options) {
    std::vector<QByteArray> arguments{QByteArray("ZelSuite")};
    for (const QString& option : options) {
        arguments.push_back(option.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    currentRun = &run;
    int code = zelSuiteMain(static_cast<int>(arguments.size()), argv.data());
    currentRun = nullptr;
    return code;
}

class Thrower : public QObject {
    Q_OBJECT

public:
    explicit Thrower(bool fromLibrary) : libraryException(fromLibrary) {}

public slots:
    void fail() {
        if (libraryException) {
            throw vorn::Exception("The station <b>left</b>.");
        }
        throw std::runtime_error("out of order");
    }

private:
    bool libraryException;
};

// A translation file as Qt's translator accepts it: the header of a file without messages.
void writeTranslation(const QString& path) {
    static const unsigned char magic[] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                          0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(magic), sizeof magic);
}

} // namespace

class ProgramEntryTest : public QObject {
    Q_OBJECT

private slots:
    void init() { dir = std::make_unique<TestProgramDir>(); }
    void cleanup() {
        dir.reset();
        suiteConfig.setNull();
    }

    void startsWithTheSuiteFileAndEndsWithZero() {
        dir->write("ZelSuite.xml", SUITE_FILE_FIXTURE);
        QString title;
        QSize size;
        QString topText;
        bool expanded = false, selected = false, dialogAtShow = true, topCurrent = false, treeFocused = false;
        bool suiteDialogShown = false;
        int logRows = -1;
        Run run;
        run.atShow = [&](ZelSuiteView& window) {
            dialogAtShow = window.findChild<DialogContainer*>("dialogContainer")->getDialog() != nullptr;
        };
        run.whileShown = [&](ZelSuiteView& window) {
            title = window.windowTitle();
            size = window.size();
            QTreeWidget* tree = treeOf(window);
            QTreeWidgetItem* top = tree->topLevelItem(0);
            topText = top->text(0);
            expanded = top->isExpanded();
            selected = top->isSelected();
            // The active window gives the tree the focus, and the tree's first focus makes its first
            // entry the current one: the suite's own dialog is on show.
            topCurrent = tree->currentItem() == top;
            treeFocused = tree->hasFocus();
            BaseDialog* dialog = window.findChild<DialogContainer*>("dialogContainer")->getDialog();
            suiteDialogShown = qobject_cast<ZelSuiteDlg*>(dialog) != nullptr && dialog->isVisible();
            logRows = messageListOf(window)->count();
            window.close();
        };
        QCOMPARE(runEntry(run, {}), 0);
        QVERIFY(!run.timedOut);
        QVERIFY(run.windowSeen);
        QVERIFY(run.boxes.empty());
        QCOMPARE(title, QString("Norvane Suite"));
        QCOMPARE(size, QSize(900, 560));
        QCOMPARE(topText, QString("Norvane Suite"));
        QVERIFY(expanded);
        QVERIFY(selected);
        // The window makes no dialog of its own: the dialog area is empty until the tree's current
        // entry first changes.
        QVERIFY(!dialogAtShow);
        QVERIFY(treeFocused);
        QVERIFY(topCurrent);
        QVERIFY(suiteDialogShown);
        QCOMPARE(logRows, 0);
        // Everything the entry made is gone again.
        QVERIFY(run.window.isNull());
        QVERIFY(SuiteNls::pSuiteNls.isNull());
        QVERIFY(zel_client::ZelNls::pNls.isNull());
        QVERIFY(vorn::VornNls::pNls.isNull());
        QCOMPARE(QCoreApplication::instance(), nullptr);
    }

    void germanFromTheCommandLine() {
        dir->write("ZelSuite.xml", SUITE_FILE_FIXTURE);
        int suiteLanguage = -1, clientLanguage = -1, libraryLanguage = -1;
        QString settingsTab;
        Run run;
        run.whileShown = [&](ZelSuiteView& window) {
            suiteLanguage = SuiteNls::pSuiteNls->getLanguageCode().getIndex();
            clientLanguage = zel_client::ZelNls::pNls->getLanguageCode().getIndex();
            libraryLanguage = vorn::VornNls::pNls->getLanguageCode().getIndex();
            QTreeWidget* tree = treeOf(window);
            tree->setCurrentItem(tree->topLevelItem(0));
            settingsTab = window.findChild<QTabWidget*>("tabs")->tabText(1);
            window.close();
        };
        QCOMPARE(runEntry(run, {"-Nls=de"}), 0);
        QCOMPARE(suiteLanguage, 1);
        QCOMPARE(clientLanguage, 1);
        QCOMPARE(libraryLanguage, 1);
        QCOMPARE(settingsTab, QString("Einstellungen"));
    }

    // The local ZelService gets the language of the command line, and the window's close stops it.
    void startsTheLocalZelServiceInTheChosenLanguage() {
        dir->write("ZelSuite.xml",
                   "<Config><Suite><StartZelService>1</StartZelService><Services/></Suite></Config>");
        ChildInstallation child(dir->path());
        // The child waits until the test listens for its release: on a loaded machine it could
        // otherwise be ready before the window is seen.
        child.setScript({"await-file listening", "print " + messageLine(1, "Dienst ist bereit."),
                         "print " + messageLine(11, "Server an Port 51400 gestartet.")});
        QStringList rows;
        Run run;
        run.whileShown = [&](ZelSuiteView& window) {
            QObject::connect(&window, &ZelSuiteView::localZelStarted, &window, [&] {
                rows = logTexts(window);
                window.close();
            });
            child.createFile("listening");
        };
        QCOMPARE(runEntry(run, {"-Nls=de"}), 0);
        QVERIFY(!run.timedOut);
        QVERIFY(run.boxes.empty());
        QCOMPARE(rows, (QStringList{"Zel: Dienst ist bereit.", "Zel: Server an Port 51400 gestartet."}));
        QCOMPARE(child.recorded("arg"),
                 QStringList{"<Meta LanguageCode='DE' XmlMessages='1' ConsoleInput='1'/>"});
        QCOMPARE(child.recorded("in"), QStringList{"<Shutdown/>"});
        QCOMPARE(child.recorded("exit"), QStringList{"0"});
    }

    void withoutTheSuiteFileABoxAndNoWindow() {
        Run run;
        QCOMPARE(runEntry(run, {"-Nls=de"}), 255);
        QVERIFY(!run.timedOut);
        QVERIFY(!run.windowSeen);
        QCOMPARE(run.boxes.size(), size_t(1));
        // The file is missing before any language is chosen: English.
        QCOMPARE(run.boxes[0].title, QString("Error while starting the application."));
        QCOMPARE(run.boxes[0].text, "Error while opening the configfile: " +
                                        QString::fromStdString(dir->filePath("ZelSuite.xml")));
        QCOMPARE(run.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(run.boxes[0].format, Qt::PlainText);
        QVERIFY(SuiteNls::pSuiteNls.isNull());
    }

    void brokenSuiteFileABoxWithTheReason() {
        dir->write("ZelSuite.xml", "<Config><Suite><Nls>DE</Nls></Suite></Config>");
        Run run;
        QCOMPARE(runEntry(run, {}), 255);
        QVERIFY(!run.windowSeen);
        QCOMPARE(run.boxes.size(), size_t(1));
        QCOMPARE(run.boxes[0].title, QString("Error while starting the application."));
        QVERIFY(!run.boxes[0].text.isEmpty());
    }

    void exceptionThatEscapesASlot_data() {
        QTest::addColumn<bool>("libraryException");
        QTest::addColumn<QString>("text");
        QTest::newRow("of the library") << true << "The station <b>left</b>.";
        QTest::newRow("of the standard library") << false << "out of order";
    }

    void exceptionThatEscapesASlot() {
        QFETCH(bool, libraryException);
        QFETCH(QString, text);
        dir->write("ZelSuite.xml", SUITE_FILE_FIXTURE);
        Thrower thrower(libraryException);
        Run run;
        run.whileShown = [&](ZelSuiteView&) {
            QMetaObject::invokeMethod(&thrower, &Thrower::fail, Qt::QueuedConnection);
        };
        QCOMPARE(runEntry(run, {}), 255);
        QVERIFY(!run.timedOut);
        QCOMPARE(run.boxes.size(), size_t(1));
        QCOMPARE(run.boxes[0].title, QString("Application error."));
        QCOMPARE(run.boxes[0].text, text);
        QCOMPARE(run.boxes[0].format, Qt::PlainText);
        QVERIFY(run.window.isNull());
    }

    // A starter's thread lets an exception escape: the GUI thread ends its event loop with the box.
    void exceptionThatEscapesOnAnotherThread() {
        dir->write("ZelSuite.xml", SUITE_FILE_FIXTURE);
        std::unique_ptr<QThread> other;
        std::unique_ptr<Thrower> thrower;
        Run run;
        run.whileShown = [&](ZelSuiteView&) {
            other = std::make_unique<QThread>();
            thrower = std::make_unique<Thrower>(true);
            thrower->moveToThread(other.get());
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] {
                other->quit();
                other->wait();
            });
            other->start();
            runOnThreadOf(thrower.get(), &Thrower::fail, Qt::QueuedConnection);
        };
        QCOMPARE(runEntry(run, {}), 255);
        QVERIFY(!run.timedOut);
        QCOMPARE(run.boxes.size(), size_t(1));
        QCOMPARE(run.boxes[0].title, QString("Application error."));
        QCOMPARE(run.boxes[0].text, QString("The station <b>left</b>."));
        QVERIFY(other->isFinished());
    }

    void languageChoice_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("fileNls");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("translation");
        QTest::newRow("first option counts") << QStringList{"-Nls=de", "-Nls=nl"} << ""
                                             << "en_GB" << 1 << "qt_de";
        QTest::newRow("option prefix is case-sensitive") << QStringList{"-nls=NL"} << "DE"
                                                         << "en_GB" << 1 << "qt_de";
        QTest::newRow("empty option: file, then locale") << QStringList{"-Nls="} << ""
                                                         << "nl_NL" << 2 << "qt_nl";
        QTest::newRow("command line before file") << QStringList{"-Nls=nl"} << "DE"
                                                  << "de_DE" << 2 << "qt_nl";
        QTest::newRow("locale without catalogue") << QStringList{} << ""
                                                  << "fr_FR" << 0 << "qt_fr";
        QTest::newRow("option code with blanks") << QStringList{"-Nls= de "} << ""
                                                 << "fr_FR" << 1 << "";
        // The XML parser trims what the file holds.
        QTest::newRow("file code with blanks") << QStringList{} << " de "
                                               << "fr_FR" << 1 << "qt_de";
        QTest::newRow("option naming a path") << QStringList{"-Nls=../../x"} << "DE"
                                              << "de_DE" << 0 << "";
        QTest::newRow("option with a digit") << QStringList{"-Nls=d1"} << ""
                                             << "de_DE" << 0 << "";
    }

    void languageChoice() {
        QFETCH(QStringList, options);
        QFETCH(QString, fileNls);
        QFETCH(QString, locale);
        QFETCH(int, language);
        QFETCH(QString, translation);
        // Translations beside the program, and the file that a path in the option would reach.
        QDir programDir(dir->path());
        QVERIFY(programDir.mkpath("bin/qt_.."));
        for (const char* code : {"de", "nl", "fr"}) {
            writeTranslation(dir->path() + "/bin/qt_" + code + ".qm");
        }
        writeTranslation(dir->path() + "/x.qm");
        ApplicationDir::setPath(dir->path() + "/bin");

        int argc = 1;
        char name[] = "ZelSuite";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        dir->write("bin/ZelSuite.xml",
                   "<Config><Suite><Nls>" + fileNls.toStdString() + "</Nls><Services/></Suite></Config>");
        suiteConfig = ConfigManager::loadCfgSuite();

        vorn::LanguageCode chosen = chooseLanguageCode(QStringList{"ZelSuite"} + options, locale);
        QCOMPARE(chosen.getIndex(), language);
        const QTranslator* translator = getQtTranslator();
        QVERIFY(translator != nullptr);
        if (translation.isEmpty()) {
            QVERIFY2(translator->filePath().isEmpty(), qPrintable(translator->filePath()));
        } else {
            QCOMPARE(translator->filePath(), dir->path() + "/bin/" + translation + ".qm");
        }
    }

    // Without a translation beside the program Qt's own come from Qt's translations (Debian's
    // qt6-translations-l10n): a question box of a German or Dutch window has its buttons in that
    // language.
    void qtsOwnTextsInTheChosenLanguage_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::newRow("German") << "-Nls=de"
                                << "&Ja"
                                << "&Nein";
        QTest::newRow("Dutch") << "-Nls=nl"
                               << "&Ja"
                               << "&Nee";
        QTest::newRow("English") << "-Nls=en"
                                 << "&Yes"
                                 << "&No";
    }

    void qtsOwnTextsInTheChosenLanguage() {
        QFETCH(QString, option);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QVERIFY(QDir(dir->path()).mkpath("bin"));
        ApplicationDir::setPath(dir->path() + "/bin");
        int argc = 1;
        char name[] = "ZelSuite";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        dir->write("bin/ZelSuite.xml", "<Config><Suite><Nls></Nls><Services/></Suite></Config>");
        suiteConfig = ConfigManager::loadCfgSuite();

        chooseLanguageCode(QStringList{"ZelSuite", option}, "en_GB");
        QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), yes);
        QCOMPARE(box.button(QMessageBox::No)->text(), no);
    }

private:
    std::unique_ptr<TestProgramDir> dir;
};

int main(int argc, char** argv) {
    qAddPreRoutine(preRoutine);
    ProgramEntryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProgramEntryTest.moc"

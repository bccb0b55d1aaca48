// Installing and removing the driver behind the busy dialog: the real installer, a failing stand-in,
// and a dialog that the user cannot close while the installer runs.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "../support/GuiTestSupport.h"
#include "../support/InstallerTestSupport.h"
#include "vorn/Exception.h"
#include "vorn/Pointer.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/vandrel/DriverInstaller.h"
#include "zelsuite/vandrel/InstallerBusyDialog.h"

namespace {

// The job's failure as runJob throws it; null when it throws none.
vorn::Pointer<vorn::Exception> jobFailure(const std::function<void()>& body) {
    // Only exceptions thrown as vorn::Pointer<vorn::Exception> are caught here; any other type
    // escapes to the test framework, and a body that returns normally gives the null pointer
    // below.
    try {
        body();
    } catch (const vorn::Pointer<vorn::Exception>& failure) {
        return failure;
    }
    return vorn::Pointer<vorn::Exception>();
}

} // namespace

class InstallerJobTest : public QObject {
    Q_OBJECT

private slots:
    // Each test function gets a fresh program directory and a shown parent, so the dialog that
    // runJob opens has a real window to be modal over.
    void init() {
        dir = std::make_unique<TestProgramDir>();
        SuiteNls::pSuiteNls = nullptr;
        parent = std::make_unique<QWidget>();
        parent->resize(400, 300);
        parent->show();
        // Waits until the parent is exposed, so the dialog's modality is checked against a window
        // that is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
    }

    void cleanup() {
        // The parent, with any dialog still under it, goes before the program directory is
        // removed.
        parent.reset();
        dir.reset();
    }

    // Installs and then removes with the real installer: the version reads 0, then 1000 after
    // runJob(…, true), then 0 again after runJob(…, false).
    void realInstallerBehindTheDialog() {
        installRealInstaller(*dir);
        DriverInstaller runner;
        QCOMPARE(runner.getDriverVersion(), 0u);

        QVERIFY(jobFailure([&] { runner.runJob(parent.get(), true); }).isNull());
        QCOMPARE(runner.getDriverVersion(), 1000u);
        // No InstallerBusyDialog is left under the parent, so runJob deletes its dialog rather
        // than only hiding it.
        QVERIFY(parent->findChildren<InstallerBusyDialog*>().isEmpty());

        QVERIFY(jobFailure([&] { runner.runJob(parent.get(), false); }).isNull());
        QCOMPARE(runner.getDriverVersion(), 0u);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void dialogWhileTheInstallerRuns_data() {
        QTest::addColumn<bool>("install");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("letter");
        QTest::newRow("install fails with 5") << true << 5 << "Vandrel installation"
                                              << "Installing Vandrel-Driver."
                                              << "i";
        QTest::newRow("removal succeeds") << false << 0 << "Vandrel uninstallation"
                                          << "Uninstalling Vandrel-Driver."
                                          << "d";
    }

    void dialogWhileTheInstallerRuns() {
        QFETCH(bool, install);
        QFETCH(int, exitCode);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, letter);
        installStandInInstaller(*dir, exitCode, true);

        // Runs inside the dialog's event loop, while the stand-in waits to be released.
        bool looked = false;
        // A zero timer fires only once an event loop runs, and the dialog's loop runs inside
        // runJob, so this lambda runs while runJob is still blocked.
        QTimer::singleShot(0, this, [&] {
            // However the checks end, the stand-in goes on, or runJob would wait for it.
            struct Release {
                TestProgramDir& dir;
                // QVERIFY and QCOMPARE return from the lambda when they fail; this destructor
                // still runs then.
                ~Release() { releaseStandIn(dir); }
            } release{*dir};
            InstallerBusyDialog* dialog =
                qobject_cast<InstallerBusyDialog*>(QApplication::activeModalWidget());
            // If no dialog is modal, the lambda returns before looked is set, and the check after
            // runJob fails.
            QVERIFY(dialog != nullptr);
            looked = true;
            QCOMPARE(dialog->parentWidget(), parent.get());
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->isModal());
            QCOMPARE(dialog->windowTitle(), title);
            QCOMPARE(dialog->findChild<QLabel*>()->text(), text);
            // The button may be absent or only hidden; either way the user gets no button to
            // press.
            QVERIFY(dialog->findChild<QPushButton*>() == nullptr ||
                    !dialog->findChild<QPushButton*>()->isVisible());
            // A maximum of 0, with the default minimum of 0, turns QProgressBar into a busy bar
            // with no percentage.
            QCOMPARE(dialog->findChild<QProgressBar*>()->maximum(), 0);
            QVERIFY((dialog->windowFlags() & Qt::WindowCloseButtonHint) == 0);

            // Neither Escape nor a close request ends it while the installer runs.
            QTest::keyClick(dialog, Qt::Key_Escape);
            // close() returns false when the dialog ignores the close event.
            QVERIFY(!dialog->close());
            // The short wait lets queued events, such as those from the Escape key, be processed
            // before visibility is checked again.
            QTest::qWait(50);
            QVERIFY(dialog->isVisible());
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            QCOMPARE(dir->read("ran"), std::string());
        });

        DriverInstaller runner;
        // runJob returns or throws only after the installer has ended and the dialog has closed.
        vorn::Pointer<vorn::Exception> failure = jobFailure([&] { runner.runJob(parent.get(), install); });
        // Only thrown when the dialog had closed.
        QVERIFY(looked);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(parent->findChildren<InstallerBusyDialog*>().isEmpty());
        // section('|', 2, 2) takes the third field: for example, "x|y|i" gives "i".
        QCOMPARE(QString::fromStdString(dir->read("ran")).section('|', 2, 2), letter);
        if (exitCode == 0) {
            QVERIFY(failure.isNull());
            return;
        }
        QVERIFY(!failure.isNull());
        // ~failure yields the raw exception pointer, so dynamic_cast can check that it is a
        // NativeException.
        vorn::NativeException* native = dynamic_cast<vorn::NativeException*>(~failure);
        QVERIFY(native != nullptr);
        // The error code is the installer's exit code, 5 in the only failing row.
        QCOMPARE(native->getErrorCode(), uint32_t(exitCode));
        QVERIFY(native->getMessage().find("(Errorcode:5)") != std::string::npos);
    }

private:
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<QWidget> parent;
};

QTEST_MAIN(InstallerJobTest)
#include "InstallerJobTest.moc"

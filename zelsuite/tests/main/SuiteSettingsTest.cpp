// The suite settings dialog: what it shows of the suite file, when Apply and Discard are on, and what
// Apply writes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "../support/GuiTestSupport.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ZelSuiteDlg.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

std::string suiteFile(const std::string& nls, const std::string& keyboard = "32") {
    return "<Config><Suite><Nls>" + nls +
           "</Nls><StartZelService>1</StartZelService>"
           "<ShownKeyboardElements>" +
           keyboard +
           "</ShownKeyboardElements>"
           "<Services><Service><Host>railpc</Host></Service></Services></Suite></Config>";
}

// The value of one element in the saved file.
std::string savedValue(const std::string& file, const std::string& name) {
    std::string open = "<" + name + ">";
    size_t begin = file.find(open);
    if (begin == std::string::npos) {
        return "(missing)";
    }
    begin += open.size();
    return file.substr(begin, file.find("</" + name + ">", begin) - begin);
}

} // namespace

class SuiteSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { dir = std::make_unique<TestProgramDir>(); }

    void cleanup() {
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void layoutAndTexts() {
        QVERIFY(openDialog(suiteFile("DE")));
        QCOMPARE(dialog->findChild<QLabel*>("header")->text(), QString("Norvane Suite 2.13"));
        QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabs");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QString("Info"));
        QCOMPARE(tabs->tabText(1), QString("Settings"));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!dialog->findChild<QLabel*>("logo")->pixmap().isNull());
        QComboBox* language = dialog->findChild<QComboBox*>("languageBox");
        QCOMPARE(language->count(), 4);
        QCOMPARE(language->itemText(0), QString("by default"));
        QCOMPARE(language->itemText(3), QString("netherlandish"));
        QCOMPARE(dialog->findChild<QCheckBox*>("startCheck")->text(), QString("Start Zel-service local"));
        QCOMPARE(dialog->findChild<QPushButton*>("applyButton")->text(), QString("Apply"));
        QCOMPARE(dialog->findChild<QPushButton*>("discardButton")->text(), QString("Discard"));
        QCOMPARE(dialog->findChild<QSpinBox*>("keyboardBox")->maximum(), 256);
        QCOMPARE(dialog->findChild<QSpinBox*>("feedbackBox")->minimum(), 1);
    }

    void loadAndSave_data() {
        QTest::addColumn<QString>("nls");
        QTest::addColumn<QString>("keyboard");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shownKeyboard");
        QTest::addColumn<QString>("savedNls");
        QTest::addColumn<QString>("savedKeyboard");
        QTest::newRow("lower-case code") << "de"
                                         << "32" << 1 << 32 << "DE"
                                         << "32";
        QTest::newRow("English") << "EN"
                                 << "32" << 2 << 32 << "EN"
                                 << "32";
        QTest::newRow("Dutch in lower case") << "nl"
                                             << "32" << 3 << 32 << "NL"
                                             << "32";
        QTest::newRow("blank before the code") << " EN"
                                               << "32" << 0 << 32 << ""
                                               << "32";
        QTest::newRow("a language without catalogue") << "FR"
                                                      << "32" << 0 << 32 << ""
                                                      << "32";
        QTest::newRow("by default") << ""
                                    << "32" << 0 << 32 << ""
                                    << "32";
        QTest::newRow("too many keyboard elements") << "DE"
                                                    << "300" << 1 << 256 << "DE"
                                                    << "256";
        QTest::newRow("no keyboard elements") << "DE"
                                              << "0" << 1 << 1 << "DE"
                                              << "1";
        QTest::newRow("count beyond 31 bits") << "DE"
                                              << "4294967295" << 1 << 256 << "DE"
                                              << "256";
    }

    void loadAndSave() {
        QFETCH(QString, nls);
        QFETCH(QString, keyboard);
        QFETCH(int, index);
        QFETCH(int, shownKeyboard);
        QFETCH(QString, savedNls);
        QFETCH(QString, savedKeyboard);
        QVERIFY(openDialog(suiteFile("DE", keyboard.toStdString())));
        // The parser trims what the file holds; the dialog reads the object, where blanks may be.
        suiteConfig->setNls(nls.toStdString());
        dialog->load();
        QCOMPARE(dialog->findChild<QComboBox*>("languageBox")->currentIndex(), index);
        QCOMPARE(dialog->findChild<QSpinBox*>("keyboardBox")->value(), shownKeyboard);
        QCOMPARE(dialog->findChild<QSpinBox*>("feedbackBox")->value(), 16);
        QVERIFY(dialog->findChild<QCheckBox*>("startCheck")->isChecked());

        dialog->save();
        std::string saved = dir->read("ZelSuite.xml");
        QCOMPARE(QString::fromStdString(savedValue(saved, "Nls")), savedNls);
        QCOMPARE(QString::fromStdString(savedValue(saved, "ShownKeyboardElements")), savedKeyboard);
        // The rest of the file goes along.
        QCOMPARE(savedValue(saved, "Host"), std::string("railpc"));
        QCOMPARE(savedValue(saved, "StartZelService"), std::string("1"));
        QCOMPARE(messageListOf(*window)->count(), 0);
    }

    void applyAndDiscardFollowChanges() {
        QVERIFY(openDialog(suiteFile("DE")));
        QGroupBox* buttons = dialog->findChild<QGroupBox*>("buttonGroup");
        QVERIFY(!buttons->isEnabled());
        // Showing loads again and never counts as a change.
        dialog->hide();
        dialog->show();
        QVERIFY(!buttons->isEnabled());

        auto changes = std::vector<std::function<void()>>{
            [&] { dialog->findChild<QComboBox*>("languageBox")->setCurrentIndex(3); },
            [&] { dialog->findChild<QCheckBox*>("startCheck")->setChecked(false); },
            [&] { dialog->findChild<QSpinBox*>("keyboardBox")->setValue(100); },
            [&] { dialog->findChild<QSpinBox*>("feedbackBox")->setValue(100); },
        };
        for (const auto& change : changes) {
            change();
            QVERIFY(buttons->isEnabled());
            QTest::mouseClick(dialog->findChild<QPushButton*>("discardButton"), Qt::LeftButton);
            QVERIFY(!buttons->isEnabled());
        }
        QCOMPARE(dialog->findChild<QComboBox*>("languageBox")->currentIndex(), 1);
        QCOMPARE(dialog->findChild<QSpinBox*>("feedbackBox")->value(), 16);

        dialog->findChild<QSpinBox*>("feedbackBox")->setValue(48);
        dialog->findChild<QCheckBox*>("startCheck")->setChecked(false);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QVERIFY(!buttons->isEnabled());
        QCOMPARE(suiteConfig->getShownFeedbackElements(), 48u);
        std::string saved = dir->read("ZelSuite.xml");
        QCOMPARE(savedValue(saved, "ShownFeedbackElements"), std::string("48"));
        QCOMPARE(savedValue(saved, "StartZelService"), std::string("0"));
    }

    void keyboardWalksTheSettingsInOrder() {
        QVERIFY(openDialog(suiteFile("DE")));
        dialog->findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
        QWidget* language = dialog->findChild<QComboBox*>("languageBox");
        language->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return language->hasFocus(); }));
        dialog->findChild<QSpinBox*>("feedbackBox")->setValue(20);
        const char* const order[] = {"startCheck", "keyboardBox", "feedbackBox", "applyButton",
                                     "discardButton"};
        for (const char* name : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString(name));
        }
    }

    void refusedSaveIsAnErrorRowAndApplyStaysOn_data() {
        QTest::addColumn<bool>("directory");
        QTest::newRow("write-protected file") << false;
        // Refused to root as well, so that the row runs wherever the tests run.
        QTest::newRow("a directory in the file's place") << true;
    }

    void refusedSaveIsAnErrorRowAndApplyStaysOn() {
        QFETCH(bool, directory);
        QVERIFY(openDialog(suiteFile("DE")));
        const QString path = dir->path() + "/ZelSuite.xml";
        std::string before;
        if (directory) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir(dir->path()).mkdir("ZelSuite.xml"));
        } else {
            QFile file(path);
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            if (QFileInfo(file).isWritable()) {
                QSKIP("running as root: no permission refuses a write");
            }
            before = dir->read("ZelSuite.xml");
        }
        dialog->findChild<QSpinBox*>("keyboardBox")->setValue(64);
        QTest::mouseClick(dialog->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
        QVERIFY(waitForLogRows(*window, 1));
        QListWidgetItem* row = messageListOf(*window)->item(0);
        QVERIFY2(row->text().endsWith(" Suite: Error while opening the configfile: " +
                                      QString::fromStdString(dir->filePath("ZelSuite.xml"))),
                 qPrintable(row->text()));
        QCOMPARE(row->foreground().color(), QColor(Qt::red));
        QVERIFY(dialog->findChild<QGroupBox*>("buttonGroup")->isEnabled());
        if (directory) {
            QVERIFY(QFileInfo(path).isDir());
        } else {
            QCOMPARE(dir->read("ZelSuite.xml"), before);
        }
        // What was stored before the failure stays stored.
        QCOMPARE(suiteConfig->getShownKeyboardElements(), 64u);
    }

    void loadWithoutConfigurationIsAnErrorRow() {
        QVERIFY(openDialog(suiteFile("DE")));
        suiteConfig.setNull();
        dialog->load();
        QVERIFY(waitForLogRows(*window, 1));
        QVERIFY(messageListOf(*window)->item(0)->text().contains(" Suite: "));
        QCOMPARE(messageListOf(*window)->item(0)->foreground().color(), QColor(Qt::red));
    }

    void germanTexts() {
        QVERIFY(openDialog(suiteFile("DE"), "DE"));
        QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabs");
        QCOMPARE(tabs->tabText(1), QString("Einstellungen"));
        QCOMPARE(dialog->findChild<QPushButton*>("applyButton")->text(), QString::fromUtf8("Übernehmen"));
        QCOMPARE(dialog->findChild<QComboBox*>("languageBox")->itemText(3),
                 QString::fromUtf8("niederländisch"));
    }

private:
    // The suite file in the program directory, the main window and the suite entry selected.
    bool openDialog(const std::string& file, const char* language = "EN") {
        SuiteNls::pSuiteNls = vorn::Pointer<vorn::Nls>(
            vorn::DynamicPointer<vorn::Nls>(new SuiteNls(vorn::LanguageCode(language))));
        dir->write("ZelSuite.xml", file);
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->resize(900, 560);
        // The dialog is under test, not the local ZelService: the window starts none.
        bool startZelService = suiteConfig->isStartZelService();
        suiteConfig->setStartZelService(false);
        window->show();
        suiteConfig->setStartZelService(startZelService);
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return false;
        }
        QTreeWidget* tree = treeOf(*window);
        tree->setCurrentItem(tree->topLevelItem(0));
        dialog =
            qobject_cast<ZelSuiteDlg*>(window->findChild<DialogContainer*>("dialogContainer")->getDialog());
        return dialog != nullptr && dialog->isVisible();
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
    ZelSuiteDlg* dialog = nullptr;
};

QTEST_MAIN(SuiteSettingsTest)
#include "SuiteSettingsTest.moc"

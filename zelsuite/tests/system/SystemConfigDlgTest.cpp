// The settings dialogs of the command station and of the HSI-88 against a fake ZelService: what they
// fetch and send, what they keep of values their controls cannot show, and their error rows.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/SystemConfigFake.h"
#include "zelsuite/common/IdLineEdit.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ZelSuiteView.h"
#include "zelsuite/system/ConfigHsi88Dlg.h"
#include "zelsuite/system/ConfigVelmoraDlg.h"

namespace {

using Fields = std::map<std::string, std::string>;

// The station's entry with every field set away from its default; a field given as "" is left out.
std::string velmoraElement(const Fields& changes = {}) {
    // The fake's default station entry. Changes replace values or add keys, and a value of ""
    // drops the element: velmoraElement({{"Port", "0"}}) writes <Port>0</Port>, and {{"Port", ""}}
    // writes no Port.
    Fields f = {{"Enabled", "1"},
                {"Port", "2"},
                {"ShortCircuitDelay", "40"},
                {"DefaultLocoProtocol", "D28"},
                {"DefaultDecoderProtocol", "D"},
                {"SaveDecoderStates", "1"},
                {"ShortRefresh", "2"},
                {"ShortRefreshLimit", "15"},
                {"Dip1", "0"},
                {"Dip2", "1"},
                {"Dip3", "1"},
                {"MfdRefresh", "0"},
                {"ReverseSwitch", "1"},
                {"DccReverseSwitch", "0"},
                {"QuenorEnabled", "1"},
                {"CentralId", "4779"}};
    for (const auto& change : changes) {
        f[change.first] = change.second;
    }
    // f[key] inserts "" for a key that is not there, so an unknown key also yields no element.
    auto field = [&f](const char* key, const char* name) {
        const std::string& value = f[key];
        return value.empty() ? std::string() : "<" + std::string(name) + ">" + value + "</" + name + ">";
    };
    // The element order is fixed. ReverseSwitch appears under both Motorola and Dcc, and Enabled
    // under both Velmora and Quenor, so the map holds them as DccReverseSwitch and QuenorEnabled.
    return "<Velmora Id=\"1\">" + field("Enabled", "Enabled") + field("Port", "Port") +
           field("ShortCircuitDelay", "ShortCircuitDelay") +
           field("DefaultLocoProtocol", "DefaultLocoProtocol") +
           field("DefaultDecoderProtocol", "DefaultDecoderProtocol") +
           field("SaveDecoderStates", "SaveDecoderStates") + "<Protocols>" +
           field("ShortRefresh", "ShortRefresh") + field("ShortRefreshLimit", "ShortRefreshLimit") +
           "<Motorola>" + field("Dip1", "Dip1") + field("Dip2", "Dip2") + field("Dip3", "Dip3") +
           field("MfdRefresh", "MfdRefresh") + field("ReverseSwitch", "ReverseSwitch") + "</Motorola><Dcc>" +
           field("DccReverseSwitch", "ReverseSwitch") + "</Dcc><Quenor>" + field("QuenorEnabled", "Enabled") +
           field("CentralId", "CentralId") + "</Quenor></Protocols></Velmora>";
}

// The HSI-88's entry; a field given as "" is left out.
std::string hsi88Element(const Fields& changes = {}) {
    // Default bus counts 2, 3 and 1 add up to 6, well below the 31 the dialog allows in total.
    Fields f = {{"Enabled", "1"}, {"Port", "4"},   {"PortType", "COM"},
                {"Left", "2"},    {"Middle", "3"}, {"Right", "1"}};
    for (const auto& change : changes) {
        f[change.first] = change.second;
    }
    std::string text = "<Hsi88 Id=\"2\">";
    // Only these three elements are dropped when their value is "".
    for (const char* name : {"Enabled", "Port", "PortType"}) {
        if (!f[name].empty()) {
            text += "<" + std::string(name) + ">" + f[name] + "</" + name + ">";
        }
    }
    // The Moduls elements are always written, even with empty text, and flatten keys them by their
    // Port attribute, such as "Hsi88/Moduls[Left]".
    for (const char* bus : {"Left", "Middle", "Right"}) {
        text += "<Moduls Port=\"" + std::string(bus) + "\">" + f[bus] + "</Moduls>";
    }
    return text + "</Hsi88>";
}

// The name of the Systems child for the fake's two ids; any id other than 1 maps to Hsi88.
const char* elementName(uint32_t systemId) {
    return systemId == 1 ? "Velmora" : "Hsi88";
}

// qFatal aborts the run and names the missing control, so callers can use the result without a
// null check.
template <class T> T* child(QWidget* dialog, const char* name) {
    T* found = dialog->findChild<T*>(name);
    if (found == nullptr) {
        qFatal("no %s in the dialog", name);
    }
    return found;
}

// An edit a user makes on the shown dialog.
using Edit = std::function<void(QWidget*)>;

// Each Edit captures a control's object name and its argument, so data rows can carry a user's
// action and apply it later to the shown dialog.
Edit setIndex(const char* box, int index) {
    return [box, index](QWidget* dialog) { child<QComboBox>(dialog, box)->setCurrentIndex(index); };
}

Edit setValue(const char* box, int value) {
    return [box, value](QWidget* dialog) { child<QSpinBox>(dialog, box)->setValue(value); };
}

// QAbstractButton covers check boxes, radio buttons and push buttons alike; a click toggles a
// check box, so clicking one twice restores it.
Edit click(const char* button) {
    return [button](QWidget* dialog) { child<QAbstractButton>(dialog, button)->click(); };
}

// selectAll and then typed keys replace the whole text the way a user's typing does, through the
// line edit's own key handling and any input mask.
Edit typeInto(const char* edit, const QString& typed) {
    return [edit, typed](QWidget* dialog) {
        QLineEdit* line = child<QLineEdit>(dialog, edit);
        line->selectAll();
        QTest::keyClicks(line, typed);
    };
}

} // namespace

// Lets QTest data columns of type Edit hold the closures and QFETCH read them back.
Q_DECLARE_METATYPE(Edit)

class SystemConfigDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh directory with an empty suite file, the configuration loaded from it,
    // and a shown window.
    void init() {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", suiteFileWith({}));
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
        window->show();
    }

    // The fake, which owns the views, goes before the window whose tree the views hang in.
    void cleanup() {
        fake.reset();
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void systemTypeGivesItsDialog() {
        start();
        // The window picks the dialog class from the system's type: the station's for id 1, the
        // HSI-88's for id 2.
        QVERIFY(qobject_cast<ConfigVelmoraDlg*>(fake->showDialog(*window, 1)) != nullptr);
        QVERIFY(qobject_cast<ConfigHsi88Dlg*>(fake->showDialog(*window, 2)) != nullptr);
    }

    void buttonsStayInSight_data() { systemColumn(); }

    // In the window at the size the program gives it, the dialog's Apply and Discard stay in sight:
    // what has no room scrolls inside the dialog, whatever its tab.
    void buttonsStayInSight() {
        QFETCH(uint32_t, systemId);
        start();
        // The test waits until the window is exposed, so the mapped geometry of the buttons is the
        // real one.
        window->resize(900, 560);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* dialog = fake->showDialog(*window, systemId);
        QVERIFY(dialog != nullptr);
        auto* container = window->findChild<DialogContainer*>("dialogContainer");
        QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabs");
        // A dialog without a tab widget goes through the loop once, for its single page.
        for (int tab = 0; tab < (tabs != nullptr ? tabs->count() : 1); ++tab) {
            if (tabs != nullptr) tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            for (const char* name : {"applyButton", "discardButton"}) {
                QWidget* button = child<QWidget>(dialog, name);
                // The button's rectangle in the container's coordinates must lie entirely inside
                // the container's own rect.
                const QRect shown(button->mapTo(container, QPoint(0, 0)), button->size());
                QVERIFY2(container->rect().contains(shown), name);
            }
        }
    }

    void showingFetchesOnceAndOnlyEditsEnableApply_data() { systemColumn(); }

    // Shown: the name, the version, the configuration fetched once, Apply disabled. An edit enables it,
    // Discard refills the controls from what was fetched without asking again; unchecking "active"
    // disables the settings and enables Apply.
    void showingFetchesOnceAndOnlyEditsEnableApply() {
        QFETCH(uint32_t, systemId);
        start();
        QWidget* dialog = fake->showDialog(*window, systemId);
        // Showing the dialog asks for the configuration exactly once.
        QCOMPARE(fake->linesStartingWith("<Query><Config/>").size(), size_t(1));
        // The label shows "HSI-88", while the element is named Hsi88.
        QCOMPARE(child<QLabel>(dialog, "nameLabel")->text(), systemId == 1 ? "Velmora" : "HSI-88");
        if (systemId == 1) {
            QCOMPARE(child<QLabel>(dialog, "versionLabel")->text(), QString("Velmora 1.07"));
        }
        QWidget* panel = child<QWidget>(dialog, "buttonPanel");
        QWidget* settings =
            systemId == 1 ? child<QWidget>(dialog, "tabs") : child<QWidget>(dialog, "settingsBox");
        QVERIFY(!panel->isEnabled());
        QVERIFY(settings->isEnabled());

        QComboBox* port = child<QComboBox>(dialog, "portBox");
        const int shownPort = port->currentIndex();
        // Any change of index counts as an edit and enables the panel.
        port->setCurrentIndex(shownPort + 1);
        QVERIFY(panel->isEnabled());
        child<QPushButton>(dialog, "discardButton")->click();
        // Discard restores the shown index from what was fetched, without a second Query.
        QCOMPARE(port->currentIndex(), shownPort);
        QVERIFY(!panel->isEnabled());
        QCOMPARE(fake->linesStartingWith("<Query><Config/>").size(), size_t(1));

        // Unchecking "active" disables the whole settings widget (the tabs for the station,
        // settingsBox for the HSI-88) and still counts as an edit.
        child<QCheckBox>(dialog, "enabledBox")->setChecked(false);
        QVERIFY(!settings->isEnabled());
        QVERIFY(panel->isEnabled());
        // Nothing is sent before Apply.
        QVERIFY(fake->linesStartingWith("<Set>").empty());
        QVERIFY(logTexts().isEmpty());
    }

    void applyWithoutEditsSendsWhatWasFetched_data() { systemColumn(); }

    // Every field, the hidden ones included, goes back as fetched; then the system restarts and its
    // entry is read again, at Apply and at the service's Restart event.
    void applyWithoutEditsSendsWhatWasFetched() {
        QFETCH(uint32_t, systemId);
        start();
        // The test needs its own view to count reads of the entry; queriesBefore holds the System
        // Queries made so far.
        DigitalSystemView* view = fake->addView(*window, systemId);
        QWidget* dialog = showDialogOf(view);
        const std::string systemQuery = "<Query System=\"" + std::to_string(systemId) + "\"><System/>";
        const size_t queriesBefore = fake->linesStartingWith(systemQuery).size();

        // save runs Apply directly, with no edit made, although the panel is disabled at that
        // point.
        save(dialog);
        const std::string fetched = systemId == 1 ? velmoraElement() : hsi88Element();
        // flatten ignores element order, so the Set may order its elements differently from the
        // fake's entry.
        QCOMPARE(flatten(fake->lastSetElement(elementName(systemId))), flatten(parseElement(fetched)));
        const std::string restart = "<Restart System=\"" + std::to_string(systemId) + "\"/>";
        // Exactly one Restart is sent, and only for this system.
        QCOMPARE(fake->linesStartingWith("<Restart").size(), size_t(1));
        QCOMPARE(fake->linesStartingWith("<Restart").front(), restart);
        // Two more reads of the entry are expected: one after Apply's restart and one on the
        // fake's Restart event.
        QVERIFY(QTest::qWaitFor(
            [&] { return fake->linesStartingWith(systemQuery).size() == queriesBefore + 2; }, 60000));
        QVERIFY(!child<QWidget>(dialog, "buttonPanel")->isEnabled());
        QVERIFY(logTexts().isEmpty());
    }

    // Each row is one edit, the only key that must then differ in the Set, and its new value. The
    // port box index is the port minus 1 (index 6 sends 7). The central id is typed as hex digits
    // and sent as decimal: 0001e240 sends 123456, and ffffffff sends 4294967295. The right bus at
    // 26 with the defaults 2 and 3 sums to exactly 31.
    void oneEditChangesExactlyItsElement_data() {
        QTest::addColumn<uint32_t>("systemId");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        auto row = [](const char* name, uint32_t id, Edit edit, const char* key, const char* value) {
            QTest::newRow(name) << id << edit << QString(key) << QString(value);
        };
        row("station inactive", 1, click("enabledBox"), "Velmora/Enabled", "0");
        row("station port", 1, setIndex("portBox", 6), "Velmora/Port", "7");
        row("short circuit", 1, setValue("shortCircuitBox", 300), "Velmora/ShortCircuitDelay", "300");
        row("repeat cycle on", 1, setIndex("repeatCycleBox", 1), "Velmora/Protocols/ShortRefresh", "1");
        row("repeat cycle off keeps the limit", 1, setIndex("repeatCycleBox", 0),
            "Velmora/Protocols/ShortRefresh", "0");
        row("repeat limit", 1, setValue("limitBox", 40), "Velmora/Protocols/ShortRefreshLimit", "40");
        row("MM reverse", 1, click("mmReverseBox"), "Velmora/Protocols/Motorola/ReverseSwitch", "0");
        row("only new format", 1, click("newFormatOnlyButton"), "Velmora/Protocols/Motorola/Dip1", "1");
        row("old format", 1, click("oldFormatButton"), "Velmora/Protocols/Motorola/Dip2", "0");
        row("data interruption", 1, click("pauseBox"), "Velmora/Protocols/Motorola/Dip3", "0");
        row("decoders in the cycle", 1, click("refreshBox"), "Velmora/Protocols/Motorola/MfdRefresh", "1");
        row("DCC reverse", 1, click("dccReverseBox"), "Velmora/Protocols/Dcc/ReverseSwitch", "1");
        row("Quenor off", 1, click("quenorBox"), "Velmora/Protocols/Quenor/Enabled", "0");
        row("complete central id", 1, typeInto("centralIdBox", "0001e240"),
            "Velmora/Protocols/Quenor/CentralId", "123456");
        row("largest central id", 1, typeInto("centralIdBox", "ffffffff"),
            "Velmora/Protocols/Quenor/CentralId", "4294967295");
        row("interface inactive", 2, click("enabledBox"), "Hsi88/Enabled", "0");
        row("serial port", 2, setIndex("portBox", 31), "Hsi88/Port", "32");
        row("left bus", 2, setValue("leftBox", 7), "Hsi88/Moduls[Left]", "7");
        row("middle bus", 2, setValue("middleBox", 0), "Hsi88/Moduls[Middle]", "0");
        row("right bus", 2, setValue("rightBox", 26), "Hsi88/Moduls[Right]", "26");
    }

    void oneEditChangesExactlyItsElement() {
        QFETCH(uint32_t, systemId);
        QFETCH(Edit, edit);
        QFETCH(QString, key);
        QFETCH(QString, value);
        start();
        QWidget* dialog = fake->showDialog(*window, systemId);
        edit(dialog);
        QVERIFY(child<QWidget>(dialog, "buttonPanel")->isEnabled());
        child<QPushButton>(dialog, "applyButton")->click();
        // changedKeys between fetched and sent must be exactly this one key, so any other changed,
        // added or missing element fails the row.
        const Fields sent = flatten(fake->lastSetElement(elementName(systemId)));
        const Fields fetched = flatten(parseElement(systemId == 1 ? velmoraElement() : hsi88Element()));
        QCOMPARE(changedKeys(fetched, sent), std::vector<std::string>{key.toStdString()});
        QCOMPARE(QString::fromStdString(sent.at(key.toStdString())), value);
        // After a successful Apply the panel is disabled again.
        QVERIFY(!child<QWidget>(dialog, "buttonPanel")->isEnabled());
    }

    // "12345" leaves the id incomplete; Apply is still enabled, and the Set carries the stored
    // 4779 instead.
    void incompleteCentralIdKeepsTheStoredOne() {
        start();
        QWidget* dialog = fake->showDialog(*window, 1);
        typeInto("centralIdBox", "12345")(dialog);
        QVERIFY(!child<IdLineEdit>(dialog, "centralIdBox")->isComplete());
        QVERIFY(child<QWidget>(dialog, "buttonPanel")->isEnabled());
        child<QPushButton>(dialog, "applyButton")->click();
        QCOMPARE(flatten(fake->lastSetElement("Velmora")).at("Velmora/Protocols/Quenor/CentralId"),
                 std::string("4779"));
    }

    // Each row holds a stored value its control cannot show, and that control's own edit. COM33 is
    // past the 32 serial ports, and index 4 sends 5. Station port 256 is past the 255 entries, and
    // index 254 sends 255. ShortRefresh 5 is kept until index 1 sends 1. A limit of 150 and a
    // delay of 2000 are kept until the spin boxes send 40 and 300. A missing PortType stays
    // missing until index 0 sends USB.
    void valuesTheControlsCannotShowSurvive_data() {
        QTest::addColumn<uint32_t>("systemId");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storedValue");
        QTest::addColumn<Edit>("ownEdit");
        QTest::addColumn<QString>("editedValue");
        auto row = [](const char* name, uint32_t id, const std::string& stored, const char* key,
                      const char* storedValue, Edit ownEdit, const char* editedValue) {
            QTest::newRow(name) << id << QString::fromStdString(stored) << QString(key)
                                << QString(storedValue) << ownEdit << QString(editedValue);
        };
        row("COM33", 2, hsi88Element({{"Port", "33"}}), "Hsi88/Port", "33", setIndex("portBox", 4), "5");
        row("USB port 0", 2, hsi88Element({{"PortType", "USB"}, {"Port", "0"}}), "Hsi88/Port", "0",
            setIndex("portBox", 1), "2");
        row("port type missing", 2, hsi88Element({{"PortType", ""}}), "Hsi88/PortType", "",
            setIndex("portTypeBox", 0), "USB");
        row("port of a missing type", 2, hsi88Element({{"PortType", ""}}), "Hsi88/Port", "4",
            setIndex("portTypeBox", 1), "1");
        row("station port 0", 1, velmoraElement({{"Port", "0"}}), "Velmora/Port", "0", setIndex("portBox", 2),
            "3");
        row("station port 256", 1, velmoraElement({{"Port", "256"}}), "Velmora/Port", "256",
            setIndex("portBox", 254), "255");
        row("short refresh 5", 1, velmoraElement({{"ShortRefresh", "5"}}), "Velmora/Protocols/ShortRefresh",
            "5", setIndex("repeatCycleBox", 1), "1");
        row("short refresh limit 150", 1, velmoraElement({{"ShortRefreshLimit", "150"}}),
            "Velmora/Protocols/ShortRefreshLimit", "150", setValue("limitBox", 40), "40");
        row("short circuit delay 2000", 1, velmoraElement({{"ShortCircuitDelay", "2000"}}),
            "Velmora/ShortCircuitDelay", "2000", setValue("shortCircuitBox", 300), "300");
    }

    // Apply made for another edit writes the stored value back; the control's own edit replaces it.
    void valuesTheControlsCannotShowSurvive() {
        QFETCH(uint32_t, systemId);
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QFETCH(QString, storedValue);
        QFETCH(Edit, ownEdit);
        QFETCH(QString, editedValue);
        const std::string element = stored.toStdString();
        // Only the system under test gets the row's entry; the other system keeps its default.
        start(systemId == 1 ? element : velmoraElement(), systemId == 2 ? element : hsi88Element());
        QWidget* dialog = fake->showDialog(*window, systemId);
        // A key missing from the Set reads as an empty string, which matches the "" of the
        // missing-type row.
        auto sentValue = [&] {
            const Fields sent = flatten(fake->lastSetElement(elementName(systemId)));
            auto found = sent.find(key.toStdString());
            return found == sent.end() ? QString() : QString::fromStdString(found->second);
        };

        // An unrelated edit, twice: the second Apply writes from what the first one kept.
        for (int round = 0; round < 2; ++round) {
            click("enabledBox")(dialog);
            child<QPushButton>(dialog, "applyButton")->click();
            QCOMPARE(sentValue(), storedValue);
        }
        // Discard resets to the last fetched or applied state, so the control's own edit is the
        // only one pending at the last Apply.
        child<QPushButton>(dialog, "discardButton")->click();
        ownEdit(dialog);
        child<QPushButton>(dialog, "applyButton")->click();
        QCOMPARE(sentValue(), editedValue);
    }

    // Columns: the stored type and port, the type text shown, the number of ports offered, and the
    // port text shown. USB offers 255 ports and serial 32; no type offers none, and a stored port
    // outside the range shows no text.
    void hsi88PortsAsStored_data() {
        QTest::addColumn<QString>("portType");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("typeShown");
        QTest::addColumn<int>("ports");
        QTest::addColumn<QString>("portShown");
        QTest::newRow("USB7") << "USB"
                              << "7"
                              << "USB" << 255 << "USB7";
        QTest::newRow("USB255") << "USB"
                                << "255"
                                << "USB" << 255 << "USB255";
        QTest::newRow("COM32 is the last") << "COM"
                                           << "32"
                                           << "serial" << 32 << "COM32";
        QTest::newRow("COM33 shows no port") << "COM"
                                             << "33"
                                             << "serial" << 32 << "";
        QTest::newRow("no type, no ports") << ""
                                           << "4"
                                           << "" << 0 << "";
    }

    void hsi88PortsAsStored() {
        QFETCH(QString, portType);
        QFETCH(QString, port);
        QFETCH(QString, typeShown);
        QFETCH(int, ports);
        QFETCH(QString, portShown);
        start(velmoraElement(),
              hsi88Element({{"PortType", portType.toStdString()}, {"Port", port.toStdString()}}));
        QWidget* dialog = fake->showDialog(*window, 2);
        QComboBox* typeBox = child<QComboBox>(dialog, "portTypeBox");
        QComboBox* portBox = child<QComboBox>(dialog, "portBox");
        QCOMPARE(typeBox->currentText(), typeShown);
        QCOMPARE(portBox->count(), ports);
        QCOMPARE(portBox->currentText(), portShown);
        if (ports > 0) {
            // Ports are named by the stored type followed by a number, from 1 up to the count.
            QCOMPARE(portBox->itemText(0), portType + "1");
            QCOMPARE(portBox->itemText(ports - 1), portType + QString::number(ports));
        }

        // Choosing the other type offers its ports and enables Apply.
        typeBox->setCurrentIndex(typeBox->currentIndex() == 1 ? 0 : 1);
        QCOMPARE(portBox->count(), typeBox->currentIndex() == 0 ? 255 : 32);
        QCOMPARE(portBox->currentIndex(), 0);
        QVERIFY(child<QWidget>(dialog, "buttonPanel")->isEnabled());
    }

    void stationControlsAsStored() {
        // Port 7 shows as USB7, ShortRefresh 2 as "dynamic" with the limit enabled, and Dip1 0
        // checks "old and new" instead of "new format only".
        start(velmoraElement({{"Port", "7"}, {"ShortRefresh", "2"}, {"Dip1", "0"}}), hsi88Element());
        QWidget* dialog = fake->showDialog(*window, 1);
        QCOMPARE(child<QComboBox>(dialog, "portBox")->currentText(), QString("USB7"));
        QCOMPARE(child<QComboBox>(dialog, "portBox")->count(), 255);
        QSpinBox* delay = child<QSpinBox>(dialog, "shortCircuitBox");
        QCOMPARE(delay->suffix(), QString(" ms"));
        QCOMPARE(delay->minimum(), 0);
        QCOMPARE(delay->maximum(), 1000);
        // The delay is the default 40 from velmoraElement, shown with the ms suffix.
        QCOMPARE(delay->text(), QString("40 ms"));
        QComboBox* cycle = child<QComboBox>(dialog, "repeatCycleBox");
        QCOMPARE(cycle->currentText(), QString("dynamic"));
        QSpinBox* limit = child<QSpinBox>(dialog, "limitBox");
        QVERIFY(limit->isEnabled());
        QVERIFY(child<QRadioButton>(dialog, "oldAndNewButton")->isChecked());
        QVERIFY(!child<QRadioButton>(dialog, "newFormatOnlyButton")->isChecked());
        QVERIFY(child<QRadioButton>(dialog, "newFormatButton")->isChecked());
        // The stored 4779 is shown as hex in byte pairs: 4779 is 0x12AB, so the text is
        // 00-00-12-AB.
        QCOMPARE(child<IdLineEdit>(dialog, "centralIdBox")->text(), QString("00-00-12-AB"));

        // Index 0 disables the limit box, yet the stored limit of 15 is still sent, and Dip1 stays
        // 0.
        cycle->setCurrentIndex(0);
        QVERIFY(!limit->isEnabled());
        QVERIFY(child<QWidget>(dialog, "buttonPanel")->isEnabled());
        child<QPushButton>(dialog, "applyButton")->click();
        const Fields sent = flatten(fake->lastSetElement("Velmora"));
        QCOMPARE(sent.at("Velmora/Protocols/ShortRefreshLimit"), std::string("15"));
        QCOMPARE(sent.at("Velmora/Protocols/Motorola/Dip1"), std::string("0"));
        QCOMPARE(QStringList({"Basic settings", "MM-format", "DCC-format", "Quenor"}), tabTexts(dialog));
    }

    void tabOrderFollowsTheLayout_data() {
        QTest::addColumn<uint32_t>("systemId");
        QTest::addColumn<QStringList>("order");
        // The station's chain has "tabs" right after enabledBox, then its pages' controls in tab
        // order, and Apply and Discard last.
        QTest::newRow("station") << uint32_t(1) << QStringList{"enabledBox",      "tabs",
                                                               "portBox",         "shortCircuitBox",
                                                               "repeatCycleBox",  "limitBox",
                                                               "mmReverseBox",    "newFormatOnlyButton",
                                                               "oldAndNewButton", "newFormatButton",
                                                               "oldFormatButton", "pauseBox",
                                                               "refreshBox",      "dccReverseBox",
                                                               "quenorBox",       "centralIdBox",
                                                               "applyButton",     "discardButton"};
        QTest::newRow("interface") << uint32_t(2) << QStringList{"enabledBox",  "portTypeBox",  "portBox",
                                                                 "leftBox",     "middleBox",    "rightBox",
                                                                 "applyButton", "discardButton"};
    }

    // The focus chain of the dialog's own controls, from the "active" box on.
    void tabOrderFollowsTheLayout() {
        QFETCH(uint32_t, systemId);
        QFETCH(QStringList, order);
        start();
        QWidget* dialog = fake->showDialog(*window, systemId);
        QStringList chain;
        QWidget* start = child<QWidget>(dialog, "enabledBox");
        QWidget* widget = start;
        // The loop follows nextInFocusChain from enabledBox until it comes back to it or leaves
        // the dialog; it keeps named widgets that take Tab focus and skips Qt's internal ones and
        // those whose names start with Scroll.
        do {
            if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().isEmpty() &&
                !widget->objectName().startsWith("qt_") && !widget->objectName().startsWith("Scroll")) {
                chain << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget != start && dialog->isAncestorOf(widget));
        QCOMPARE(chain.join(" "), order.join(" "));
    }

    // No sequence of edits takes the three busses above 31, and each box offers exactly what is left.
    void moduleCountsNeverPass31() {
        start();
        QWidget* dialog = fake->showDialog(*window, 2);
        QSpinBox* boxes[] = {child<QSpinBox>(dialog, "leftBox"), child<QSpinBox>(dialog, "middleBox"),
                             child<QSpinBox>(dialog, "rightBox")};
        // The fixed seed 1234 gives the same 2000 steps on every run; counts up to 40 go past 31,
        // so the boxes must clamp them.
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> whichBox(0, 2);
        std::uniform_int_distribution<int> anyCount(0, 40);
        for (int step = 0; step < 2000; ++step) {
            boxes[whichBox(random)]->setValue(anyCount(random));
            const int sum = boxes[0]->value() + boxes[1]->value() + boxes[2]->value();
            QVERIFY2(sum <= 31, qPrintable(QString("step %1: sum %2").arg(step).arg(sum)));
            for (int i = 0; i < 3; ++i) {
                // Each box's maximum is 31 minus the other two boxes: with left 10 and middle 20,
                // the right box's maximum is 1.
                QCOMPARE(boxes[i]->maximum(), 31 - (sum - boxes[i]->value()));
            }
            QCOMPARE(child<QLabel>(dialog, "sumLabel")->text(), QString("= %1 (max. 31)").arg(sum));
        }

        boxes[2]->setValue(0);
        boxes[0]->setValue(10);
        boxes[1]->setValue(20);
        QCOMPARE(boxes[2]->maximum(), 1);
        // A value above the maximum is clamped: 5 becomes 1, and the sum is 31.
        boxes[2]->setValue(5);
        QCOMPARE(boxes[2]->value(), 1);
        QCOMPARE(child<QLabel>(dialog, "sumLabel")->text(), QString("= 31 (max. 31)"));
    }

    // Stored 20, 20 and 20: the left keeps 20, the middle is cut to 11 and the right to 0, so the
    // boxes are filled in order up to 31. The cut is not an edit, so Apply stays disabled.
    void storedTotalAbove31IsCutDown() {
        start(velmoraElement(), hsi88Element({{"Left", "20"}, {"Middle", "20"}, {"Right", "20"}}));
        QWidget* dialog = fake->showDialog(*window, 2);
        QCOMPARE(child<QSpinBox>(dialog, "leftBox")->value(), 20);
        QCOMPARE(child<QSpinBox>(dialog, "middleBox")->value(), 11);
        QCOMPARE(child<QSpinBox>(dialog, "rightBox")->value(), 0);
        QCOMPARE(child<QLabel>(dialog, "sumLabel")->text(), QString("= 31 (max. 31)"));
        QVERIFY(!child<QWidget>(dialog, "buttonPanel")->isEnabled());
    }

    void refusedConfigQueryIsOneErrorRow_data() { systemColumn(); }

    void refusedConfigQueryIsOneErrorRow() {
        QFETCH(uint32_t, systemId);
        start();
        fake->failConfigQuery(true);
        QWidget* dialog = fake->showDialog(*window, systemId);
        QVERIFY(waitForLogRows(*window, 1));
        // Remaining events run, so a second error row would show up in the count.
        QCoreApplication::processEvents();
        QCOMPARE(messageListOf(*window)->count(), 1);
        QListWidgetItem* row = messageListOf(*window)->item(0);
        QVERIFY2(row->text().contains("Zel: "), qPrintable(row->text()));
        // Red marks an error of the service, unlike the black rows of system errors.
        QCOMPARE(row->foreground().color(), QColor(Qt::red));
        // Still usable: an edit enables Apply, and a later Discard fetches what the service now gives.
        child<QCheckBox>(dialog, "enabledBox")->click();
        QVERIFY(child<QWidget>(dialog, "buttonPanel")->isEnabled());
        fake->failConfigQuery(false);
        // With the query answered again, Discard fetches anew and shows the fake's Enabled 1, and
        // the clicked edit is gone.
        child<QPushButton>(dialog, "discardButton")->click();
        QVERIFY(child<QCheckBox>(dialog, "enabledBox")->isChecked());
        QVERIFY(!child<QWidget>(dialog, "buttonPanel")->isEnabled());
        // The successful fetch adds no row.
        QCOMPARE(messageListOf(*window)->count(), 1);
    }

    void refusedSetIsOneErrorRowAndApplyStays_data() { systemColumn(); }

    void refusedSetIsOneErrorRowAndApplyStays() {
        QFETCH(uint32_t, systemId);
        start();
        QWidget* dialog = fake->showDialog(*window, systemId);
        // The refusal is switched on after the dialog has fetched, so only the Set fails.
        fake->failSet(true);
        click("enabledBox")(dialog);
        child<QPushButton>(dialog, "applyButton")->click();
        QVERIFY(waitForLogRows(*window, 1));
        QCoreApplication::processEvents();
        QCOMPARE(messageListOf(*window)->count(), 1);
        QListWidgetItem* row = messageListOf(*window)->item(0);
        QVERIFY2(row->text().contains("Zel: ") && row->text().endsWith("Error: configuration not stored."),
                 qPrintable(row->text()));
        QCOMPARE(row->foreground().color(), QColor(Qt::red));
        QVERIFY(child<QWidget>(dialog, "buttonPanel")->isEnabled());
        // A refused Set is not followed by a Restart.
        QVERIFY(fake->linesStartingWith("<Restart").empty());
    }

    // When runs is false, the fake refuses the Restart, and the expected row ends with that
    // system's refusal.
    void applyRestartsOffTheGuiThread_data() {
        QTest::addColumn<uint32_t>("systemId");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("station runs") << uint32_t(1) << true << QString();
        QTest::newRow("station does not run") << uint32_t(1) << false << "Error: the Velmora is inactive.";
        QTest::newRow("HSI-88 does not run") << uint32_t(2) << false << "Error: the HSI-88 is inactive.";
    }

    // Apply stores and restarts on a thread of its own: a restart can take seconds. A system that
    // restarted but does not run is one error row with the service's refusal, Apply stays enabled, and
    // the system's entry, read again, shows it inactive.
    void applyRestartsOffTheGuiThread() {
        QFETCH(uint32_t, systemId);
        QFETCH(bool, runs);
        QFETCH(QString, refusal);
        start();
        // This must be set before Apply, so the fake refuses the Restart and then describes the
        // system as inactive.
        if (!runs) fake->restartWithoutRunning();
        DigitalSystemView* view = fake->addView(*window, systemId);
        QWidget* dialog = showDialogOf(view);
        RestartThreads restarts;
        vorn::Pointer<zel_client::DigitalSystem> system = fake->system(systemId);
        // The listener lives on the stack, so it is removed before the test can return. The counts
        // are read right after the click without waiting, so the restart's notification must have
        // arrived by the time the click returns.
        system->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&restarts));
        setIndex("portBox", 5)(dialog);
        QVERIFY(child<QWidget>(dialog, "buttonPanel")->isEnabled());
        child<QPushButton>(dialog, "applyButton")->click();
        system->removeListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&restarts));

        // No notification may arrive on the GUI thread: the store and the restart run on a thread
        // of their own.
        QCOMPARE(restarts.onGui.load(), 0);
        QVERIFY(restarts.offGui.load() >= 1);
        // The panel stays enabled only when the restart was refused.
        QCOMPARE(child<QWidget>(dialog, "buttonPanel")->isEnabled(), !runs);
        if (runs) {
            QVERIFY(logTexts().isEmpty());
            return;
        }
        QVERIFY(waitForLogRows(*window, 1));
        QCoreApplication::processEvents();
        QCOMPARE(messageListOf(*window)->count(), 1);
        QListWidgetItem* row = messageListOf(*window)->item(0);
        QVERIFY2(row->text().endsWith(" Zel: Zel-service reports: " + refusal), qPrintable(row->text()));
        QCOMPARE(row->foreground().color(), QColor(Qt::red));
        // The entry is read again after the refused restart and then shows the system as inactive.
        QVERIFY(QTest::qWaitFor([&] { return view->getTreeItem()->text(0).endsWith("(inactive)"); }, 60000));
    }

private:
    // Counts the restarts a system's listeners are told of on the GUI thread and off it.
    class RestartThreads : public zel_client::DigitalSystemListener {
    public:
        void notifySystemError(std::string, uint32_t) override {}
        void notifySystemRestart() override {
            // The counter is chosen by comparing the current thread with the application's thread;
            // the counters are atomic because the call comes from another thread.
            ++(QThread::currentThread() == QCoreApplication::instance()->thread() ? onGui : offGui);
        }
        std::atomic<int> onGui{0};
        std::atomic<int> offGui{0};
    };

    // Every test builds a new fake; by default it has the full entries of both systems.
    void start(const std::string& velmora = velmoraElement(), const std::string& hsi88 = hsi88Element()) {
        fake = std::make_unique<SystemConfigFake>(velmora, hsi88);
    }

    // Apply of the system's settings dialog, as the button runs it.
    static void save(QWidget* dialog) {
        // save is called directly, as the Apply button does; if neither dialog class matches,
        // QVERIFY fails the test and returns from this helper only.
        if (ConfigVelmoraDlg* velmora = qobject_cast<ConfigVelmoraDlg*>(dialog)) {
            velmora->save();
            return;
        }
        ConfigHsi88Dlg* hsi88 = qobject_cast<ConfigHsi88Dlg*>(dialog);
        QVERIFY(hsi88 != nullptr);
        hsi88->save();
    }

    // Selecting the view's entry makes the window show that system's dialog.
    QWidget* showDialogOf(DigitalSystemView* view) {
        treeOf(*window)->setCurrentItem(view->getTreeItem());
        return shownDialog(*window);
    }

    // A shared data function for tests that run once for each of the fake's two systems.
    static void systemColumn() {
        QTest::addColumn<uint32_t>("systemId");
        QTest::newRow("command station") << uint32_t(1);
        QTest::newRow("HSI-88") << uint32_t(2);
    }

    QStringList logTexts() {
        QStringList texts;
        for (int i = 0; i < messageListOf(*window)->count(); ++i) {
            texts << messageListOf(*window)->item(i)->text();
        }
        return texts;
    }

    static QStringList tabTexts(QWidget* dialog) {
        QTabWidget* tabs = child<QTabWidget>(dialog, "tabs");
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i) {
            texts << tabs->tabText(i);
        }
        return texts;
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
    std::unique_ptr<SystemConfigFake> fake;
};

QTEST_MAIN(SystemConfigDlgTest)
#include "SystemConfigDlgTest.moc"

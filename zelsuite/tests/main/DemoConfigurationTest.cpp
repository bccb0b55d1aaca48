// The demo configuration as make run writes it, on the simulators at the ports it names: the settings
// dialogs of the command station and of the HSI-88 show those ports, so that a new user's first look at
// them finds a port chosen in each box.
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/FakeServices.h"
#include "../support/GuiTestSupport.h"
#include "../support/ServiceChildSupport.h"
#include "../support/SimulatedLayout.h"
#include "vorn/platform/ChildProcess.h"
#include "zel_client/tests/doubles/XmlText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

using vorn::platform::ChildProcess;

const std::chrono::seconds patience(60);

// The system's entry in the tree (its text starts with the prefix) once the service is connected.
QTreeWidgetItem* systemEntry(ZelSuiteView& window, const QString& prefix) {
    QTreeWidgetItem* top = treeOf(window)->topLevelItem(0);
    for (int i = 0; i < top->childCount(); ++i) {
        for (int j = 0; j < top->child(i)->childCount(); ++j) {
            if (top->child(i)->child(j)->text(0).startsWith(prefix)) return top->child(i)->child(j);
        }
    }
    return nullptr;
}

} // namespace

class DemoConfigurationTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        window.reset();
        layout.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void dialogsShowTheDemosPorts() {
        startDemo();
        if (QTest::currentTestFailed()) return;
        window = openWindowOn(*dir, layout->getPort());
        QVERIFY(QTest::qWaitFor([&] { return systemEntry(*window, "HSI-88") != nullptr; }, 60000));

        treeOf(*window)->setCurrentItem(systemEntry(*window, "Velmora"));
        auto* stationPort = shownDialog(*window)->findChild<QComboBox*>("portBox");
        QVERIFY(stationPort != nullptr);
        QCOMPARE(stationPort->currentText(), QString("USB%1").arg(velmoraPort));

        treeOf(*window)->setCurrentItem(systemEntry(*window, "HSI-88"));
        QCOMPARE(shownDialog(*window)->findChild<QComboBox*>("portTypeBox")->currentText(), QString("USB"));
        QCOMPARE(shownDialog(*window)->findChild<QComboBox*>("portBox")->currentText(),
                 QString("USB%1").arg(hsiPort));
        QVERIFY2(logTexts(*window).filter("error", Qt::CaseInsensitive).isEmpty(),
                 qPrintable(logTexts(*window).join('\n')));
    }

private:
    // The demo's ZelService.xml written by the script, both simulators at the ports it names, and
    // ZelService on them.
    void startDemo() {
        dir = std::make_unique<TestProgramDir>();
        layout = std::make_unique<SimulatedLayout>(*dir);
        const std::string path = dir->path().toStdString();
        auto demo = [&](uint32_t port) {
            std::filesystem::remove(path + "/ZelService.xml");
            ChildProcess script(DEMO_CONFIG_SCRIPT, {path, std::to_string(port)});
            script.wait(patience);
            return dir->read("ZelService.xml");
        };
        const std::string file = demo(51400);
        QVERIFY2(!file.empty(), "scripts/demo-config wrote no ZelService.xml");
        vorn::Pointer<vorn::XmlElement> systems =
            xmltext::parse(file)->getElement("Service")->getElement("Systems");
        velmoraPort = std::stoi(systems->getElement("Velmora")->getElement("Port")->getFirstValue());
        hsiPort = std::stoi(systems->getElement("Hsi88")->getElement("Port")->getFirstValue());
        QCOMPARE(systems->getElement("Hsi88")->getElement("PortType")->getFirstValue(), std::string("USB"));
        QVERIFY2(layout->startStation(velmoraPort), layout->getErrors().c_str());
        QVERIFY2(layout->startFeedback(hsiPort), layout->getErrors().c_str());
        QVERIFY2(layout->startService(demo), layout->getErrors().c_str());
    }

    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<SimulatedLayout> layout;
    int velmoraPort = -1;
    int hsiPort = -1;
    std::unique_ptr<ZelSuiteView> window;
};

QTEST_MAIN(DemoConfigurationTest)
#include "DemoConfigurationTest.moc"

/*
 * Builds the HSI-88 settings dialog: a port type box, a port box and three spin boxes for the
 * feedback modules of each bus, inside a group placed in the shared frame. Showing the dialog runs
 * load, which fetches the configuration from the system once and fills the controls while loading
 * is set, so their change signals do not enable the Apply and Discard buttons. Apply runs save,
 * which writes the controls back into that same configuration object and hands it to
 * SystemDlgFrame::store; Discard runs load again. keepPort lets a stored port that the port box
 * cannot show pass through write unchanged. The three module boxes narrow each other's ranges so
 * that their sum stays within 31.
 */
#include "zelsuite/system/ConfigHsi88Dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "vorn/core/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

vorn::Logger ConfigHsi88Dlg::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ConfigHsi88Dlg");

namespace {

// The most modules over all three busses together, and so also the most that any one box can show.
constexpr int maxModuls = 31;
constexpr int usbPorts = 255;
constexpr int serialPorts = 32;

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

QSpinBox* modulsBox(const char* name) {
    QSpinBox* box = new QSpinBox();
    box->setObjectName(name);
    box->setRange(0, maxModuls);
    return box;
}

// A spin box never shows more than its maximum: a stored count above 31 is cut down.
int toBoxValue(unsigned int count) {
    return static_cast<int>(std::min<unsigned int>(count, maxModuls));
}

} // namespace

ConfigHsi88Dlg::ConfigHsi88Dlg(vorn::Pointer<zel_client::DigitalSystem> digitalSystem)
    : frame(0), settingsBox(nullptr), portTypeBox(nullptr), portBox(nullptr), leftBox(nullptr),
      middleBox(nullptr), rightBox(nullptr), sumLabel(nullptr), system(digitalSystem), loading(false),
      keepPort(false) {
    settingsBox = new QGroupBox(text(SuiteNls::SETTINGS));
    settingsBox->setObjectName("settingsBox");
    // Stays disabled until fill, or a toggle of the enabled box, switches it from the
    // configuration's enabled flag.
    settingsBox->setEnabled(false);
    portTypeBox = new QComboBox();
    portTypeBox->setObjectName("portTypeBox");
    portTypeBox->addItem(text(SuiteNls::PORT_TYPE_USB));
    portTypeBox->addItem(text(SuiteNls::PORT_TYPE_SERIAL));
    portBox = new QComboBox();
    portBox->setObjectName("portBox");
    // Wide enough for "USB255" also while no port type offers its ports.
    portBox->setMinimumContentsLength(6);
    portBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    leftBox = modulsBox("leftBox");
    middleBox = modulsBox("middleBox");
    rightBox = modulsBox("rightBox");
    sumLabel = new QLabel();
    sumLabel->setObjectName("sumLabel");
    sumLabel->setTextFormat(Qt::PlainText);

    QHBoxLayout* portRow = new QHBoxLayout();
    portRow->addWidget(new QLabel(text(SuiteNls::PORT_TYPE)));
    portRow->addWidget(portTypeBox);
    portRow->addWidget(new QLabel(text(SuiteNls::PORT)));
    portRow->addWidget(portBox);
    portRow->addStretch();
    QHBoxLayout* modulsRow = new QHBoxLayout();
    modulsRow->addWidget(new QLabel(text(SuiteNls::FEEDBACK_MODULS_PER_BUS)));
    modulsRow->addWidget(new QLabel(text(SuiteNls::MODULS_LEFT)));
    modulsRow->addWidget(leftBox);
    modulsRow->addWidget(new QLabel(text(SuiteNls::MODULS_MIDDLE)));
    modulsRow->addWidget(middleBox);
    modulsRow->addWidget(new QLabel(text(SuiteNls::MODULS_RIGHT)));
    modulsRow->addWidget(rightBox);
    modulsRow->addWidget(sumLabel);
    modulsRow->addStretch();
    QVBoxLayout* settingsLayout = new QVBoxLayout(settingsBox);
    settingsLayout->setContentsMargins(20, 20, 20, 20);
    settingsLayout->addLayout(portRow);
    settingsLayout->addSpacing(20);
    settingsLayout->addLayout(modulsRow);
    settingsLayout->addStretch();

    // The connects below use the frame's check box and buttons, so they come after assemble has
    // put the frame together.
    frame.assemble(this, settingsBox);

    connect(frame.enabledBox, &QCheckBox::toggled, this, &ConfigHsi88Dlg::setSettingsEnabled);
    connect(frame.enabledBox, &QCheckBox::toggled, this, &ConfigHsi88Dlg::notifySettingsChanged);
    connect(frame.applyButton, &QPushButton::clicked, this, &ConfigHsi88Dlg::save);
    connect(frame.discardButton, &QPushButton::clicked, this, &ConfigHsi88Dlg::load);
    // Changing the type refills the port box. clear() makes its index -1, and adding items to the
    // empty box makes the first one current, so a switch from USB to serial shows COM1. Both index
    // changes clear keepPort and enable the buttons.
    connect(portTypeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ConfigHsi88Dlg::initPorts);
    connect(portBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ConfigHsi88Dlg::notifySettingsChanged);
    // A port shown because the user chose it (or its type) is the one written.
    connect(portBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!loading) {
            keepPort = false;
        }
    });
    connect(leftBox, qOverload<int>(&QSpinBox::valueChanged), this, &ConfigHsi88Dlg::notifyModulsLeftChanged);
    connect(middleBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &ConfigHsi88Dlg::notifyModulsMiddleChanged);
    connect(rightBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &ConfigHsi88Dlg::notifyModulsRightChanged);
}

ConfigHsi88Dlg::~ConfigHsi88Dlg() = default;

void ConfigHsi88Dlg::showEvent(QShowEvent* event) {
    DigitalSystemDlg::showEvent(event);
    // Draws the dialog at once, before load fetches behind the busy cursor.
    repaint();
    load();
}

void ConfigHsi88Dlg::showSystemInfo() {
    frame.showSystemInfo(*system);
}

void ConfigHsi88Dlg::initPorts(int portTypeIndex) {
    portBox->clear();
    // Index -1, which fill uses for an unknown type, gets a count of 0 and leaves the box empty.
    const char* prefix = portTypeIndex == 0 ? "USB" : "COM";
    const int count = portTypeIndex == 0 ? usbPorts : portTypeIndex == 1 ? serialPorts : 0;
    QStringList items;
    for (int number = 1; number <= count; ++number) {
        items << QString::fromLatin1(prefix) + QString::number(number);
    }
    portBox->addItems(items);
}

void ConfigHsi88Dlg::setSettingsEnabled(bool on) {
    settingsBox->setEnabled(on);
}

void ConfigHsi88Dlg::notifySettingsChanged() {
    // The guard keeps the setter calls made by fill from marking the dialog as changed.
    if (!loading) {
        frame.buttonPanel->setEnabled(true);
    }
}

void ConfigHsi88Dlg::load() {
    assertGuiThread("ConfigHsi88Dlg::load");
    BusyCursor busy;
    loading = true;
    try {
        showSystemInfo();
        // The configuration is fetched only once. Later loads, such as Discard, refill from the
        // same object, which only save's write changes.
        if (cfg.isNull()) {
            cfg = vorn::Pointer<zel_client::CfgHsi88>(system->getCfgSystem());
            if (cfg.isNull()) {
                // A missing configuration becomes one error row, and cfg stays null, so the next
                // load fetches again.
                throw vorn::NullPointerException();
            }
        }
        fill();
        // The controls now match the configuration, so there is nothing to apply or discard.
        frame.buttonPanel->setEnabled(false);
    } catch (const vorn::Exception& e) {
        SystemDlgFrame::reportError(e);
    }
    loading = false;
}

void ConfigHsi88Dlg::fill() {
    frame.enabledBox->setChecked(cfg->isEnabled());
    // setChecked emits toggled only when the state changes, so the group box is also switched here
    // for an unchanged flag.
    setSettingsEnabled(cfg->isEnabled());
    const unsigned int port = cfg->getPort();
    int portCount = 0;
    // initPorts is also called directly, because setCurrentIndex emits nothing when the type
    // matches the one already shown. While loading is set, the refill leaves keepPort alone.
    switch (cfg->getPortType()) {
    case zel_client::CfgHsi88::PORT_TYPE_USB:
        portTypeBox->setCurrentIndex(0);
        initPorts(0);
        portCount = usbPorts;
        break;
    case zel_client::CfgHsi88::PORT_TYPE_COM:
        portTypeBox->setCurrentIndex(1);
        initPorts(1);
        portCount = serialPorts;
        break;
    default:
        portTypeBox->setCurrentIndex(-1);
        initPorts(-1);
        break;
    }
    // For example, serial with port 40 is not listed (40 > 32): the box shows no port and keepPort
    // makes write leave 40 as it is. USB port 7 selects index 6. An unknown type has a count of 0,
    // so its port is never listed.
    const bool listed = port >= 1 && port <= static_cast<unsigned int>(portCount);
    portBox->setCurrentIndex(listed ? static_cast<int>(port) - 1 : -1);
    keepPort = !listed;
    // Each setValue runs its notify slot, which narrows the ranges of the other two boxes.
    leftBox->setValue(toBoxValue(cfg->getModulsLeft()));
    middleBox->setValue(toBoxValue(cfg->getModulsMiddle()));
    rightBox->setValue(toBoxValue(cfg->getModulsRight()));
    // Called directly: on a first load with all counts 0, no valueChanged fires, and the label
    // would stay empty.
    showModulsSum();
}

void ConfigHsi88Dlg::save() {
    assertGuiThread("ConfigHsi88Dlg::save");
    try {
        // Without a fetched configuration there is nothing the controls could be written into.
        if (cfg.isNull()) {
            throw vorn::NullPointerException();
        }
        write();
        // When store refuses, the buttons stay enabled so the same settings can be applied again.
        if (SystemDlgFrame::store(this, system, cfg)) {
            frame.buttonPanel->setEnabled(false);
        }
    } catch (const vorn::Exception& e) {
        SystemDlgFrame::reportError(e);
    }
}

void ConfigHsi88Dlg::write() {
    cfg->setEnabled(frame.enabledBox->isChecked());
    if (!keepPort) {
        // Item index 6 (USB7) is written as port 7.
        cfg->setPort(static_cast<unsigned int>(portBox->currentIndex() + 1));
    }
    // Index -1, shown for an unknown type, is written as PORT_TYPE_NONE.
    switch (portTypeBox->currentIndex()) {
    case 0:
        cfg->setPortType(zel_client::CfgHsi88::PORT_TYPE_USB);
        break;
    case 1:
        cfg->setPortType(zel_client::CfgHsi88::PORT_TYPE_COM);
        break;
    default:
        cfg->setPortType(zel_client::CfgHsi88::PORT_TYPE_NONE);
        break;
    }
    // The ranges start at 0, so the values are never negative and the casts keep them.
    cfg->setModulsLeft(static_cast<unsigned int>(leftBox->value()));
    cfg->setModulsMiddle(static_cast<unsigned int>(middleBox->value()));
    cfg->setModulsRight(static_cast<unsigned int>(rightBox->value()));
}

// Each count limits the other two so that the three never pass 31; the other box's value is read
// when its range is set, so the second range sees the first box after any cut.
void ConfigHsi88Dlg::notifyModulsLeftChanged(int value) {
    // For example, with middle 12 and right 3, raising left from 10 to 16 sets middle to 0..12 and
    // right to 0..3, so the sum cannot pass 31.
    notifySettingsChanged();
    showModulsSum();
    middleBox->setRange(0, maxModuls - value - rightBox->value());
    rightBox->setRange(0, maxModuls - value - middleBox->value());
}

void ConfigHsi88Dlg::notifyModulsMiddleChanged(int value) {
    notifySettingsChanged();
    showModulsSum();
    leftBox->setRange(0, maxModuls - value - rightBox->value());
    rightBox->setRange(0, maxModuls - value - leftBox->value());
}

void ConfigHsi88Dlg::notifyModulsRightChanged(int value) {
    notifySettingsChanged();
    showModulsSum();
    leftBox->setRange(0, maxModuls - value - middleBox->value());
    middleBox->setRange(0, maxModuls - value - leftBox->value());
}

void ConfigHsi88Dlg::showModulsSum() {
    // Summed from the boxes rather than the configuration, so the label shows counts after any cut
    // by toBoxValue or the ranges.
    const unsigned int sum =
        static_cast<unsigned int>(leftBox->value() + middleBox->value() + rightBox->value());
    sumLabel->setText(toQString(SuiteNls::msg(SuiteNls::MODULS_SUM, sum)));
}

#include "zelsuite/system/ConfigVelmoraDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "vorn/core/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/IdLineEdit.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

vorn::Logger ConfigVelmoraDlg::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "ConfigVelmoraDlg");

namespace {

constexpr int usbPorts = 255;
// Upper end of the short-circuit box, in milliseconds.
constexpr int maxShortCircuitDelay = 1000;
// Matches QSpinBox's default range, which limitBox keeps.
constexpr int maxShortRefreshLimit = 99;
// The repeat cycle items are off, on and dynamic at indexes 0, 1 and 2, so an index equals the
// stored value it stands for.
constexpr int dynamicRefresh = 2;

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

// A row of the tab: the widgets given, then a stretch.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    QHBoxLayout* layout = new QHBoxLayout();
    for (QWidget* widget : widgets) {
        layout->addWidget(widget);
    }
    layout->addStretch();
    return layout;
}

// An option indented under its heading.
QHBoxLayout* indentedRow(QWidget* widget) {
    QHBoxLayout* layout = new QHBoxLayout();
    layout->addSpacing(20);
    layout->addWidget(widget);
    layout->addStretch();
    return layout;
}

QVBoxLayout* tabLayout(QWidget* tab) {
    QVBoxLayout* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(20, 20, 20, 20);
    return layout;
}

// Returns the widget, so that creating, naming and assigning fit in one expression.
template <class T> T* named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

} // namespace

ConfigVelmoraDlg::ConfigVelmoraDlg(vorn::Pointer<zel_client::DigitalSystem> digitalSystem)
    : frame(-1), tabs(nullptr), portBox(nullptr), shortCircuitBox(nullptr), repeatCycleBox(nullptr),
      limitBox(nullptr), mmReverseBox(nullptr), dip1Group(nullptr), newFormatOnlyButton(nullptr),
      oldAndNewButton(nullptr), dip2Group(nullptr), newFormatButton(nullptr), oldFormatButton(nullptr),
      pauseBox(nullptr), refreshBox(nullptr), dccReverseBox(nullptr), quenorBox(nullptr),
      centralIdBox(nullptr), system(digitalSystem), loading(false), keepPort(false),
      keepShortCircuitDelay(false), keepShortRefresh(false), keepShortRefreshLimit(false) {
    // Disabled until fill, or a toggle of the enabled box, switches it from the configuration.
    tabs = named(new QTabWidget(), "tabs");
    tabs->setEnabled(false);
    // The make*Tab calls create the controls held in the fields, so they must run before the
    // connects below.
    addScrollingTab(tabs, makeBasicTab(), text(SuiteNls::BASIC_SETTINGS));
    addScrollingTab(tabs, makeMotorolaTab(), text(SuiteNls::MM_FORMAT));
    addScrollingTab(tabs, makeDccTab(), text(SuiteNls::DCC_FORMAT));
    addScrollingTab(tabs, makeQuenorTab(), text(SuiteNls::QUENOR));
    frame.assemble(this, tabs);

    connect(frame.enabledBox, &QCheckBox::toggled, this, &ConfigVelmoraDlg::setSettingsEnabled);
    connect(frame.enabledBox, &QCheckBox::toggled, this, &ConfigVelmoraDlg::notifySettingsChanged);
    connect(frame.applyButton, &QPushButton::clicked, this, &ConfigVelmoraDlg::save);
    connect(frame.discardButton, &QPushButton::clicked, this, &ConfigVelmoraDlg::load);
    // Not guarded by loading: the limit box follows the repeat cycle during fill too.
    connect(repeatCycleBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ConfigVelmoraDlg::notifyShortRefreshChanged);
    for (QComboBox* box : {portBox, repeatCycleBox}) {
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &ConfigVelmoraDlg::notifySettingsChanged);
    }
    for (QSpinBox* box : {shortCircuitBox, limitBox}) {
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &ConfigVelmoraDlg::notifySettingsChanged);
    }
    // A radio button that a click unchecks also emits toggled, so one click can call
    // notifySettingsChanged twice, with the same result.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             mmReverseBox, newFormatOnlyButton, oldAndNewButton, newFormatButton, oldFormatButton, pauseBox,
             refreshBox, dccReverseBox, quenorBox}) {
        connect(button, &QAbstractButton::toggled, this, &ConfigVelmoraDlg::notifySettingsChanged);
    }
    // textEdited fires only for typing, not for setValue during fill.
    connect(centralIdBox, &QLineEdit::textEdited, this, &ConfigVelmoraDlg::notifySettingsChanged);
    // Only these four controls can meet a stored value they cannot show; the check boxes show any
    // flag.
    trackEdits(portBox, keepPort);
    trackEdits(shortCircuitBox, keepShortCircuitDelay);
    trackEdits(repeatCycleBox, keepShortRefresh);
    trackEdits(limitBox, keepShortRefreshLimit);
}

ConfigVelmoraDlg::~ConfigVelmoraDlg() = default;

QWidget* ConfigVelmoraDlg::makeBasicTab() {
    portBox = named(new QComboBox(), "portBox");
    QStringList ports;
    // Port n sits at item index n - 1, from USB1 at index 0 to USB255 at index 254.
    for (int number = 1; number <= usbPorts; ++number) {
        ports << QStringLiteral("USB") + QString::number(number);
    }
    portBox->addItems(ports);
    shortCircuitBox = named(new QSpinBox(), "shortCircuitBox");
    shortCircuitBox->setRange(0, maxShortCircuitDelay);
    shortCircuitBox->setSuffix(QStringLiteral(" ms"));
    repeatCycleBox = named(new QComboBox(), "repeatCycleBox");
    repeatCycleBox->addItems({text(SuiteNls::REPEAT_CYCLE_OFF), text(SuiteNls::REPEAT_CYCLE_ON),
                              text(SuiteNls::REPEAT_CYCLE_DYNAMIC)});
    // The spin box's own range, 0 to 99.
    limitBox = named(new QSpinBox(), "limitBox");

    QWidget* tab = new QWidget();
    QVBoxLayout* layout = tabLayout(tab);
    layout->addLayout(row({new QLabel(text(SuiteNls::PORT)), portBox}));
    layout->addSpacing(20);
    layout->addLayout(row({new QLabel(text(SuiteNls::SHORT_CIRCUIT_DETECTION)), shortCircuitBox}));
    layout->addSpacing(20);
    layout->addLayout(row({new QLabel(text(SuiteNls::REPEAT_CYCLE_DECREASE)), repeatCycleBox,
                           new QLabel(text(SuiteNls::REPEAT_CYCLE_LIMIT)), limitBox}));
    layout->addStretch();
    return tab;
}

QWidget* ConfigVelmoraDlg::makeMotorolaTab() {
    mmReverseBox = named(new QCheckBox(text(SuiteNls::SWITCH_DIRECTION_REVERSE)), "mmReverseBox");
    newFormatOnlyButton = named(new QRadioButton(text(SuiteNls::ONLY_NEW_FORMAT)), "newFormatOnlyButton");
    oldAndNewButton = named(new QRadioButton(text(SuiteNls::OLD_AND_NEW_FORMAT)), "oldAndNewButton");
    newFormatButton = named(new QRadioButton(text(SuiteNls::NEW_FORMAT)), "newFormatButton");
    oldFormatButton = named(new QRadioButton(text(SuiteNls::OLD_FORMAT)), "oldFormatButton");
    pauseBox = named(new QCheckBox(text(SuiteNls::DATA_INTERRUPTION_DECREASE)), "pauseBox");
    refreshBox = named(new QCheckBox(text(SuiteNls::MFD_INTO_REPEAT_CYCLE)), "refreshBox");

    QWidget* tab = new QWidget();
    // The groups are parented to the tab, so they are deleted with it; each keeps exactly one
    // button of its pair checked once fill has run.
    dip1Group = new QButtonGroup(tab);
    dip1Group->setExclusive(true);
    dip1Group->addButton(newFormatOnlyButton);
    dip1Group->addButton(oldAndNewButton);
    dip2Group = new QButtonGroup(tab);
    dip2Group->setExclusive(true);
    dip2Group->addButton(newFormatButton);
    dip2Group->addButton(oldFormatButton);

    QVBoxLayout* layout = tabLayout(tab);
    layout->addLayout(row({mmReverseBox}));
    layout->addSpacing(20);
    layout->addLayout(row({new QLabel(text(SuiteNls::MFD_AND_DIRECTION_IMPULS))}));
    layout->addLayout(indentedRow(newFormatOnlyButton));
    layout->addLayout(indentedRow(oldAndNewButton));
    layout->addSpacing(20);
    layout->addLayout(row({new QLabel(text(SuiteNls::MM_FORMAT_LABEL))}));
    layout->addLayout(indentedRow(newFormatButton));
    layout->addLayout(indentedRow(oldFormatButton));
    layout->addSpacing(20);
    layout->addLayout(row({pauseBox}));
    layout->addSpacing(20);
    layout->addLayout(row({refreshBox}));
    layout->addStretch();
    return tab;
}

QWidget* ConfigVelmoraDlg::makeDccTab() {
    dccReverseBox = named(new QCheckBox(text(SuiteNls::SWITCH_DIRECTION_REVERSE)), "dccReverseBox");
    QWidget* tab = new QWidget();
    QVBoxLayout* layout = tabLayout(tab);
    layout->addLayout(row({dccReverseBox}));
    layout->addStretch();
    return tab;
}

QWidget* ConfigVelmoraDlg::makeQuenorTab() {
    quenorBox = named(new QCheckBox(text(SuiteNls::ACTIVE)), "quenorBox");
    centralIdBox = named(new IdLineEdit(), "centralIdBox");
    QWidget* tab = new QWidget();
    QVBoxLayout* layout = tabLayout(tab);
    layout->addLayout(row({quenorBox}));
    layout->addSpacing(20);
    layout->addLayout(row({new QLabel(text(SuiteNls::QUENOR_CENTRAL_ID)), centralIdBox}));
    layout->addStretch();
    return tab;
}

void ConfigVelmoraDlg::trackEdits(QObject* control, bool& keep) {
    // keep refers to a member of this dialog, and the connects use this as context, so the lambda
    // never writes after the dialog is gone.
    auto edited = [this, &keep] {
        if (!loading) {
            keep = false;
        }
    };
    // A control of any other type gets no connection, and its flag is never cleared.
    if (QComboBox* box = qobject_cast<QComboBox*>(control)) {
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
    } else if (QSpinBox* spin = qobject_cast<QSpinBox*>(control)) {
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, edited);
    }
}

void ConfigVelmoraDlg::showEvent(QShowEvent* event) {
    DigitalSystemDlg::showEvent(event);
    // Draws the dialog at once, before load fetches behind the busy cursor.
    repaint();
    load();
}

void ConfigVelmoraDlg::showSystemInfo() {
    frame.showSystemInfo(*system);
}

void ConfigVelmoraDlg::load() {
    assertGuiThread("ConfigVelmoraDlg::load");
    BusyCursor busy;
    loading = true;
    try {
        showSystemInfo();
        // The configuration is fetched only once; Discard refills from the same object, which only
        // write changes. A null result leaves cfg null, so the next load tries again.
        if (cfg.isNull()) {
            cfg = vorn::Pointer<zel_client::CfgVelmora>(system->getCfgSystem());
            if (cfg.isNull()) {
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

void ConfigVelmoraDlg::fill() {
    frame.enabledBox->setChecked(cfg->isEnabled());
    // setChecked emits toggled only when the state changes, so the tabs are also switched here.
    setSettingsEnabled(cfg->isEnabled());

    const unsigned int port = cfg->getPort();
    // Port 0 and port 300 both set keepPort and show no port; port 12 selects index 11.
    keepPort = port < 1 || port > static_cast<unsigned int>(usbPorts);
    portBox->setCurrentIndex(keepPort ? -1 : static_cast<int>(port) - 1);

    const unsigned int delay = cfg->getShortCircuitDelay();
    // For example, 1500 ms shows as 1000, but is written back as 1500 unless the user changes the
    // box.
    keepShortCircuitDelay = delay > static_cast<unsigned int>(maxShortCircuitDelay);
    shortCircuitBox->setValue(static_cast<int>(std::min<unsigned int>(delay, maxShortCircuitDelay)));

    zel_client::CfgVelmoraProtocols& protocols = cfg->getProtocols();
    const unsigned int refresh = protocols.getShortRefresh();
    // A stored value of 3 or more shows no item and goes back unchanged.
    keepShortRefresh = refresh > static_cast<unsigned int>(dynamicRefresh);
    repeatCycleBox->setCurrentIndex(keepShortRefresh ? -1 : static_cast<int>(refresh));
    const unsigned int limit = protocols.getShortRefreshLimit();
    keepShortRefreshLimit = limit > static_cast<unsigned int>(maxShortRefreshLimit);
    limitBox->setValue(static_cast<int>(std::min<unsigned int>(limit, maxShortRefreshLimit)));
    // Set directly, because setCurrentIndex emits nothing when the index does not change.
    limitBox->setEnabled(refresh == static_cast<unsigned int>(dynamicRefresh));

    zel_client::CfgVelmoraProtocolsMotorola& motorola = protocols.getMotorola();
    (motorola.isDip1() ? newFormatOnlyButton : oldAndNewButton)->setChecked(true);
    (motorola.isDip2() ? newFormatButton : oldFormatButton)->setChecked(true);
    pauseBox->setChecked(motorola.isDip3());
    refreshBox->setChecked(motorola.isMfdRefresh());
    mmReverseBox->setChecked(motorola.isReverseSwitch());

    dccReverseBox->setChecked(protocols.getDcc().isReverseSwitch());

    zel_client::CfgVelmoraProtocolsQuenor& quenor = protocols.getQuenor();
    quenorBox->setChecked(quenor.isEnabled());
    centralIdBox->setValue(quenor.getCentralId());
}

void ConfigVelmoraDlg::save() {
    assertGuiThread("ConfigVelmoraDlg::save");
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

void ConfigVelmoraDlg::write() {
    cfg->setEnabled(frame.enabledBox->isChecked());
    if (!keepPort) {
        // Item index 11 (USB12) is written as port 12.
        cfg->setPort(static_cast<unsigned int>(portBox->currentIndex() + 1));
    }
    if (!keepShortCircuitDelay) {
        cfg->setShortCircuitDelay(static_cast<unsigned int>(shortCircuitBox->value()));
    }

    zel_client::CfgVelmoraProtocols& protocols = cfg->getProtocols();
    if (!keepShortRefresh) {
        const int index = repeatCycleBox->currentIndex();
        // Indexes 1 and 2 are written as they are; any other index, such as -1, is written as 0
        // (off).
        protocols.setShortRefresh(index == 1 || index == dynamicRefresh ? static_cast<unsigned int>(index)
                                                                        : 0);
    }
    // Written also while the box is disabled: the limit waits for the dynamic cycle.
    if (!keepShortRefreshLimit) {
        protocols.setShortRefreshLimit(static_cast<unsigned int>(limitBox->value()));
    }

    zel_client::CfgVelmoraProtocolsMotorola& motorola = protocols.getMotorola();
    // Only the first button of each pair is read; the other one checked means false.
    motorola.setDip1(newFormatOnlyButton->isChecked());
    motorola.setDip2(newFormatButton->isChecked());
    motorola.setDip3(pauseBox->isChecked());
    motorola.setMfdRefresh(refreshBox->isChecked());
    motorola.setReverseSwitch(mmReverseBox->isChecked());

    protocols.getDcc().setReverseSwitch(dccReverseBox->isChecked());

    zel_client::CfgVelmoraProtocolsQuenor& quenor = protocols.getQuenor();
    quenor.setEnabled(quenorBox->isChecked());
    // An incomplete entry leaves the central id as it was.
    if (centralIdBox->isComplete()) {
        quenor.setCentralId(centralIdBox->getValue());
    }
}

void ConfigVelmoraDlg::setSettingsEnabled(bool on) {
    tabs->setEnabled(on);
}

void ConfigVelmoraDlg::notifyShortRefreshChanged(int index) {
    // Index -1, which fill shows for a value it cannot display, also disables the limit box.
    limitBox->setEnabled(index == dynamicRefresh);
}

void ConfigVelmoraDlg::notifySettingsChanged() {
    if (!loading) {
        frame.buttonPanel->setEnabled(true);
    }
}

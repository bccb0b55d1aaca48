/*
 * Builds the settings page of the Vandrel emulator. It has a header with the versions and port
 * reported by the owning view, tabs for basic settings and for the loco and switch decoder
 * protocol mappings, and an Apply/Discard bar. Showing the page runs load, which fills every
 * widget from the kept configuration under the loading flag, so the fill itself marks nothing as
 * changed; a later user edit enables the button bar. The protocol lists come from ZelService, are
 * fetched only when a protocol tab is opened, and are dropped again when the host or port is
 * edited. save writes the widgets back, stores both configurations and emits restartRequested.
 */
#include "zelsuite/vandrel/VandrelDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "vorn/core/Exception.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/ZelService.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/vandrel/ProtocolSelector.h"
#include "zelsuite/vandrel/VandrelView.h"

vorn::Logger VandrelDlg::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "VandrelDlg");

namespace {

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

// Texts of the program and of peers are never read as markup.
QLabel* plainLabel(const QString& content = QString()) {
    QLabel* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Every vorn::Exception caught in this dialog ends here as an error in the message log instead of
// propagating out of a slot.
void logError(const vorn::Exception& e) {
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_VANDREL, e.getMessage());
}

// Emulator modes by combo index.
const uint32_t MODE_OF_INDEX[] = {CfgVandrelEmulator::MODE_6051, CfgVandrelEmulator::MODE_IB};

// Keeps a flag set while it lives and gives it back its value afterwards.
class FlagSet {
public:
    // It restores the earlier value rather than false, so nested uses, such as load calling
    // showHeader, leave loading set until the outermost one ends.
    explicit FlagSet(bool& target) : flag(target), before(target) { target = true; }
    ~FlagSet() { flag = before; }
    FlagSet(const FlagSet&) = delete;
    FlagSet& operator=(const FlagSet&) = delete;

private:
    bool& flag;
    bool before;
};

// The wait for a fetch or a child's answer shows.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack; each instance pushes one and pops one, so nesting
    // stays balanced.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

template <class Protocol>
ProtocolSelector::Protocols asDigitalProtocols(vorn::Pointer<vorn::Pointer<Protocol>> list) {
    if (list.isNull()) {
        return ProtocolSelector::Protocols();
    }
    const int32_t count = list.size();
    // At least one element is allocated, while the count passed on is the list's own.
    ProtocolSelector::Protocols result = vorn::DynamicPointer<vorn::Pointer<zel_client::DigitalProtocol>>(
        new vorn::Pointer<zel_client::DigitalProtocol>[static_cast<size_t>(std::max(count, 1))], count);
    // Each element is assigned into the base protocol type that the selectors take.
    for (int32_t i = 0; i < count; ++i) {
        *result[i] = *list[i];
    }
    return result;
}

} // namespace

VandrelDlg::VandrelDlg(VandrelView* ownerView)
    : buttonBar(nullptr), tabs(nullptr), versionLabel(nullptr), driverVersionLabel(nullptr),
      portPathLabel(nullptr), activeBox(nullptr), modeBox(nullptr), hostEdit(nullptr), portBox(nullptr),
      locoDefaultBox(nullptr), locoAddresses(nullptr), locoRanges(nullptr), decoderDefaultBox(nullptr),
      decoderAddresses(nullptr), decoderRanges(nullptr), view(ownerView), loading(false), locoSystemId(1),
      decoderSystemId(1) {
    versionLabel = plainLabel();
    versionLabel->setObjectName("versionLabel");
    driverVersionLabel = plainLabel();
    driverVersionLabel->setObjectName("driverVersionLabel");
    portPathLabel = plainLabel();
    portPathLabel->setObjectName("portPathLabel");
    // For a control program's settings.
    portPathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    activeBox = new QCheckBox(text(SuiteNls::ACTIVE));
    activeBox->setObjectName("activeBox");
    QHBoxLayout* header = new QHBoxLayout();
    header->addWidget(plainLabel(text(SuiteNls::VANDREL)));
    header->addWidget(versionLabel);
    header->addSpacing(20);
    header->addWidget(plainLabel(text(SuiteNls::DRIVER)));
    header->addWidget(driverVersionLabel);
    header->addStretch();
    header->addWidget(activeBox);
    QHBoxLayout* portRow = new QHBoxLayout();
    portRow->addWidget(plainLabel(text(SuiteNls::PORT)));
    portRow->addWidget(portPathLabel, 1);

    // The pages are built here, before the connect calls below, because createBasicPage and
    // createProtocolPage are what set modeBox, hostEdit, portBox and the selectors; connecting
    // earlier would use null pointers.
    tabs = new QTabWidget();
    tabs->setObjectName("tabs");
    addScrollingTab(tabs, createBasicPage(), text(SuiteNls::BASIC_SETTINGS));
    addScrollingTab(tabs, createProtocolPage(locoDefaultBox, locoAddresses, locoRanges, "loco"),
                    text(SuiteNls::PROTOCOL_LOCODECODER));
    addScrollingTab(tabs, createProtocolPage(decoderDefaultBox, decoderAddresses, decoderRanges, "decoder"),
                    text(SuiteNls::PROTOCOL_SWITCHDECODER));
    // The tabs stay disabled until the active box is checked, through setSettingsEnabled; the
    // button bar stays disabled until a user edit.
    tabs->setEnabled(false);

    buttonBar = new QWidget();
    buttonBar->setObjectName("buttonBar");
    buttonBar->setEnabled(false);
    QPushButton* apply = new QPushButton(text(SuiteNls::APPLY));
    apply->setObjectName("applyButton");
    QPushButton* discard = new QPushButton(text(SuiteNls::DISCARD));
    discard->setObjectName("discardButton");
    QHBoxLayout* buttons = new QHBoxLayout(buttonBar);
    buttons->addWidget(apply);
    buttons->addWidget(discard);
    buttons->addStretch();

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(portRow);
    layout->addWidget(tabs);
    layout->addWidget(buttonBar);

    // setSettingsEnabled also runs while loading, so the tabs follow the loaded start flag even
    // though no change is marked.
    connect(activeBox, &QCheckBox::toggled, this, &VandrelDlg::setSettingsEnabled);
    connect(activeBox, &QCheckBox::toggled, this, &VandrelDlg::notifySettingsChanged);
    for (QComboBox* box : {modeBox, locoDefaultBox, decoderDefaultBox}) {
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &VandrelDlg::notifySettingsChanged);
    }
    // textEdited comes only from typing, not from load's setText. valueChanged, however, also
    // fires for load's setValue, so loading a port different from the one shown drops the fetched
    // protocol lists as well.
    connect(hostEdit, &QLineEdit::textEdited, this, &VandrelDlg::notifySettingsChanged);
    connect(hostEdit, &QLineEdit::textEdited, this, &VandrelDlg::notifyServiceChanged);
    connect(portBox, qOverload<int>(&QSpinBox::valueChanged), this, &VandrelDlg::notifySettingsChanged);
    connect(portBox, qOverload<int>(&QSpinBox::valueChanged), this, &VandrelDlg::notifyServiceChanged);
    for (ProtocolSelector* selector : {locoAddresses, locoRanges, decoderAddresses, decoderRanges}) {
        connect(selector, &ProtocolSelector::itemsChanged, this, &VandrelDlg::notifySettingsChanged);
    }
    // Switching tabs is what fetches the protocol lists, so they are loaded on demand rather than
    // when the page opens.
    connect(tabs, &QTabWidget::currentChanged, this, &VandrelDlg::notifyTabChanged);
    connect(apply, &QPushButton::clicked, this, &VandrelDlg::save);
    // Discard runs load, which reads from ConfigManager only while config is null, so it restores
    // the in-memory object last loaded or saved, not the file.
    connect(discard, &QPushButton::clicked, this, &VandrelDlg::load);
}

VandrelDlg::~VandrelDlg() = default;

QWidget* VandrelDlg::createBasicPage() {
    // The item order must match MODE_OF_INDEX and the switch in load: index 0 is MODE_6051 and
    // index 1 is MODE_IB.
    modeBox = new QComboBox();
    modeBox->setObjectName("modeBox");
    modeBox->addItem(QString::fromLatin1("M\xE4rklin 6051"));
    modeBox->addItem(QStringLiteral("Intellibox"));
    QHBoxLayout* modeRow = new QHBoxLayout();
    modeRow->addWidget(plainLabel(text(SuiteNls::EMULATOR_MODE)));
    modeRow->addWidget(modeBox);
    modeRow->addStretch();

    hostEdit = new QLineEdit();
    hostEdit->setObjectName("hostEdit");
    portBox = new QSpinBox();
    portBox->setObjectName("portBox");
    portBox->setRange(1, 65535);
    QHBoxLayout* serviceRow = new QHBoxLayout();
    serviceRow->addWidget(plainLabel(text(SuiteNls::ZEL_HOST)));
    serviceRow->addWidget(hostEdit);
    serviceRow->addWidget(plainLabel(text(SuiteNls::PORT)));
    serviceRow->addWidget(portBox);
    serviceRow->addStretch();

    QWidget* page = new QWidget();
    QVBoxLayout* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(modeRow);
    layout->addSpacing(20);
    layout->addLayout(serviceRow);
    layout->addStretch();
    return page;
}

// The references let one function set the dialog's own members for both pages; the name prefix
// gives object names such as locoDefaultBox, locoAddresses and locoRanges.
QWidget* VandrelDlg::createProtocolPage(QComboBox*& defaultBox, ProtocolSelector*& addressSelector,
                                        ProtocolSelector*& rangeSelector, const char* name) {
    defaultBox = new QComboBox();
    defaultBox->setObjectName(QLatin1String(name) + QLatin1String("DefaultBox"));
    defaultBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QHBoxLayout* defaultRow = new QHBoxLayout();
    defaultRow->addWidget(plainLabel(text(SuiteNls::DEFAULT_PROTOCOL)));
    defaultRow->addWidget(defaultBox);
    defaultRow->addStretch();

    // false builds the single-address selector, true the range selector.
    addressSelector = new ProtocolSelector(text(SuiteNls::ADDRESSES), false);
    addressSelector->setObjectName(QLatin1String(name) + QLatin1String("Addresses"));
    rangeSelector = new ProtocolSelector(text(SuiteNls::ADDRESSRANGES), true);
    rangeSelector->setObjectName(QLatin1String(name) + QLatin1String("Ranges"));

    QWidget* page = new QWidget();
    QVBoxLayout* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(defaultRow);
    layout->addWidget(addressSelector);
    layout->addWidget(rangeSelector);
    layout->addStretch();
    return page;
}

void VandrelDlg::showEvent(QShowEvent* event) {
    BaseDialog::showEvent(event);
    // repaint draws the page at once, before load's queries to the view, which may keep the GUI
    // thread busy under the wait cursor.
    repaint();
    // Every show reloads, so edits that were not applied are dropped when the page is shown again.
    load();
}

void VandrelDlg::showHeader() {
    assertGuiThread("VandrelDlg::showHeader");
    // Refilled, not edited: the child's start or stop changes nothing the user has to apply.
    FlagSet filling(loading);
    // The checkbox's toggled signal still enables or disables the tabs, but under loading it marks
    // no change.
    if (!suiteConfig.isNull()) {
        activeBox->setChecked(suiteConfig->isStartVandrel());
    }
    // Without a view nothing can be asked, so the old texts are cleared instead.
    if (view.isNull()) {
        versionLabel->clear();
        driverVersionLabel->clear();
        portPathLabel->clear();
        return;
    }
    const WaitCursor busy;
    versionLabel->setText(toQString(view->queryVersion()));
    driverVersionLabel->setText(toQString(view->queryDriverVersion()));
    portPathLabel->setText(toQString(view->queryComPort()));
}

void VandrelDlg::load() {
    assertGuiThread("VandrelDlg::load");
    FlagSet filling(loading);
    try {
        showHeader();
        // Only the first load reads from ConfigManager; the kept object is what save changes.
        if (config.isNull()) {
            config = ConfigManager::loadCfgVandrel();
        }
        hostEdit->setText(toQString(config->getHost()));
        // A port outside the box's range shows as its nearest bound.
        portBox->setValue(static_cast<int>(std::clamp<uint32_t>(config->getPort(), 1, 65535)));
        CfgVandrelEmulator& emulator = config->getEmulator();
        switch (emulator.getMode()) {
        case CfgVandrelEmulator::MODE_6051:
            modeBox->setCurrentIndex(0);
            break;
        case CfgVandrelEmulator::MODE_IB:
            modeBox->setCurrentIndex(1);
            break;
        case CfgVandrelEmulator::MODE_OTHER:
            // MODE_OTHER shows no selection, and save maps index -1 back to MODE_OTHER, so the
            // mode survives a save. An unknown value leaves the box as it was.
            modeBox->setCurrentIndex(-1);
            break;
        default:
            break;
        }
        vorn::Pointer<CfgVandrelFunctionGroup> locos = emulator.getCfgFgControl();
        // The system ids are kept for the protocol fetches, which ask for the digital system by
        // these ids.
        locoSystemId = locos->getSystemId();
        locoDefaultId = locos->getDefault();
        locoAddresses->setItems(locos->getAddresses());
        locoRanges->setItems(locos->getRanges());
        // Selection works against the lists fetched so far. While a list is null nothing is
        // selected here, and fillProtocols selects the default once the tab fetches the list.
        selectDefault(locoProtocols, locoDefaultBox, locoDefaultId);

        vorn::Pointer<CfgVandrelFunctionGroup> decoders = emulator.getCfgFgSwitch();
        decoderSystemId = decoders->getSystemId();
        decoderDefaultId = decoders->getDefault();
        decoderAddresses->setItems(decoders->getAddresses());
        decoderRanges->setItems(decoders->getRanges());
        selectDefault(decoderProtocols, decoderDefaultBox, decoderDefaultId);

        // This line is reached only when everything has loaded; after a failure the bar keeps its
        // state and the widgets may be partly filled.
        buttonBar->setEnabled(false);
    } catch (const vorn::Exception& e) {
        logError(e);
    }
}

void VandrelDlg::save() {
    assertGuiThread("VandrelDlg::save");
    try {
        suiteConfig->setStartVandrel(activeBox->isChecked());
        config->setHost(toLatin1(hostEdit->text()));
        config->setPort(static_cast<uint32_t>(portBox->value()));
        CfgVandrelEmulator& emulator = config->getEmulator();
        const int mode = modeBox->currentIndex();
        // Index -1, shown for MODE_OTHER, and any index outside the table store MODE_OTHER; index
        // 1 stores MODE_IB.
        emulator.setMode(mode >= 0 && mode < 2 ? MODE_OF_INDEX[mode] : CfgVandrelEmulator::MODE_OTHER);

        vorn::Pointer<CfgVandrelFunctionGroup> locos = emulator.getCfgFgControl();
        // With no list fetched for this tab, chosenDefault keeps the stored id, so a tab that was
        // never opened does not lose its default.
        locoDefaultId = chosenDefault(locoProtocols, locoDefaultBox, locoDefaultId);
        locos->setDefault(locoDefaultId);
        locos->setAddresses(locoAddresses->getItems());
        locos->setRanges(locoRanges->getItems());

        vorn::Pointer<CfgVandrelFunctionGroup> decoders = emulator.getCfgFgSwitch();
        decoderDefaultId = chosenDefault(decoderProtocols, decoderDefaultBox, decoderDefaultId);
        decoders->setDefault(decoderDefaultId);
        decoders->setAddresses(decoderAddresses->getItems());
        decoders->setRanges(decoderRanges->getItems());

        ConfigManager::saveCfgVandrel(config);
        ConfigManager::saveCfgSuite(suiteConfig);
        {
            // A directly connected receiver runs inside emit, so the wait cursor covers the
            // restart it performs.
            const WaitCursor busy;
            emit restartRequested();
        }
        // The bar is disabled only after both stores and the restart request; a thrown exception
        // leaves Apply enabled for another try.
        buttonBar->setEnabled(false);
    } catch (const vorn::Exception& e) {
        logError(e);
    }
}

void VandrelDlg::notifySettingsChanged() {
    // Fills done under loading, by load, showHeader and fillProtocols, do not count as user edits.
    if (!loading) {
        buttonBar->setEnabled(true);
    }
}

void VandrelDlg::notifyServiceChanged() {
    // Both lists are dropped, so the next switch to a protocol tab fetches them again from the new
    // service.
    locoProtocols = vorn::Pointer<vorn::Pointer<zel_client::LocoProtocol>>();
    decoderProtocols = vorn::Pointer<vorn::Pointer<zel_client::DecoderProtocol>>();
    // The lists shown came from the service entered before.
    updateLocoProtocols();
    updateDecoderProtocols();
}

void VandrelDlg::notifyTabChanged(int index) {
    // Index 1 is the loco tab and 2 the switch decoder tab, in the order they were added. A list
    // is fetched only while it is null, so a failed fetch is retried on the next switch.
    if (index == 1 && locoProtocols.isNull()) {
        loadLocoProtocols();
    } else if (index == 2 && decoderProtocols.isNull()) {
        loadDecoderProtocols();
    }
}

template <class Fetch> void VandrelDlg::fetchProtocols(Fetch fetch) {
    // Host and port are read from the widgets, not the configuration, so unapplied edits are used
    // for the fetch.
    const std::string host = toLatin1(hostEdit->text());
    const uint32_t port = static_cast<uint32_t>(portBox->value());
    const WaitCursor busy;
    try {
        vorn::Pointer<vorn::Connector> connector =
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector(host, port));
        vorn::Pointer<zel_client::ZelService> service =
            vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(connector));
        // A new connection is made for each fetch. A fetch that throws still disconnects before
        // rethrowing, and only a vorn::Exception is logged and swallowed.
        service->connect();
        try {
            fetch(service);
        } catch (...) {
            service->disconnect();
            throw;
        }
        service->disconnect();
    } catch (const vorn::Exception& e) {
        logError(e);
    }
}

void VandrelDlg::loadLocoProtocols() {
    assertGuiThread("VandrelDlg::loadLocoProtocols");
    fetchProtocols([this](vorn::Pointer<zel_client::ZelService> service) {
        locoProtocols =
            service->getDigitalSystem(locoSystemId)->getFunctionGroupControl()->getLocoProtocols();
    });
    // The refill runs even after a failed fetch, so the tab then shows an empty box and selectors
    // that offer nothing.
    updateLocoProtocols();
}

void VandrelDlg::loadDecoderProtocols() {
    assertGuiThread("VandrelDlg::loadDecoderProtocols");
    fetchProtocols([this](vorn::Pointer<zel_client::ZelService> service) {
        decoderProtocols =
            service->getDigitalSystem(decoderSystemId)->getFunctionGroupSwitch()->getDecoderProtocols();
    });
    updateDecoderProtocols();
}

template <class Protocol>
void VandrelDlg::fillProtocols(vorn::Pointer<vorn::Pointer<Protocol>> list, QComboBox* defaultBox,
                               const std::string& defaultId, ProtocolSelector* addressSelector,
                               ProtocolSelector* rangeSelector) {
    // Refilling the default box emits index changes, and the loading flag keeps them from marking
    // the settings as changed.
    FlagSet filling(loading);
    defaultBox->clear();
    const int32_t count = list.isNull() ? 0 : list.size();
    for (int32_t i = 0; i < count; ++i) {
        defaultBox->addItem(toQString((*list[i])->getDescription()));
    }
    selectDefault(list, defaultBox, defaultId);
    // One converted array is shared by the address selector and the range selector of the tab.
    ProtocolSelector::Protocols offered = asDigitalProtocols(list);
    addressSelector->setProtocols(offered);
    rangeSelector->setProtocols(offered);
}

template <class Protocol>
void VandrelDlg::selectDefault(vorn::Pointer<vorn::Pointer<Protocol>> list, QComboBox* defaultBox,
                               const std::string& defaultId) {
    // The count is capped by the box's item count, so any index set is valid. For a list [A, B]
    // with default B, index 1 is selected; a missing default selects 0, and an empty list leaves
    // the box alone.
    const int32_t count = list.isNull() ? 0 : std::min<int32_t>(list.size(), defaultBox->count());
    for (int32_t i = 0; i < count; ++i) {
        if ((*list[i])->getId() == defaultId) {
            defaultBox->setCurrentIndex(i);
            return;
        }
    }
    // Not offered: the first protocol is the one a save stores.
    if (count > 0) {
        defaultBox->setCurrentIndex(0);
    }
}

template <class Protocol>
std::string VandrelDlg::chosenDefault(vorn::Pointer<vorn::Pointer<Protocol>> list, QComboBox* defaultBox,
                                      const std::string& stored) {
    // An index outside the list, such as -1 for an empty box, keeps the stored id rather than
    // storing nothing.
    const int index = defaultBox->currentIndex();
    if (list.isNull() || index < 0 || index >= list.size()) {
        return stored;
    }
    return (*list[index])->getId();
}

void VandrelDlg::updateLocoProtocols() {
    fillProtocols(locoProtocols, locoDefaultBox, locoDefaultId, locoAddresses, locoRanges);
}

void VandrelDlg::updateDecoderProtocols() {
    fillProtocols(decoderProtocols, decoderDefaultBox, decoderDefaultId, decoderAddresses, decoderRanges);
}

void VandrelDlg::setSettingsEnabled(bool on) {
    // Only the tabs are affected; the header and the button bar keep their states.
    tabs->setEnabled(on);
}

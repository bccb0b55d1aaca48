#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/LocoProtocol.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/config/CfgVandrel.h"

class ProtocolSelector;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QShowEvent;
class QSpinBox;
class QTabWidget;
class VandrelView;

// The settings of the virtual serial port: whether VandrelService starts with the suite, the emulated
// interface, the ZelService it talks to and the protocol of each locomotive and accessory address. The
// protocols to choose from come from that ZelService over a short connection of the dialog's own.
// Apply writes "VandrelService.xml" and the suite file and asks for a restart of the VandrelService
// child.
class VandrelDlg : public BaseDialog {
    Q_OBJECT

public:
    explicit VandrelDlg(VandrelView* ownerView);
    ~VandrelDlg() override;

    // The start setting and the versions the running VandrelService gives (empty when it gives none).
    void showHeader();

public slots:
    // The header, then the fields from the objects held (from the file on the first load); also Discard.
    void load();
    void save();
    void notifySettingsChanged();
    // Host or port changed: the protocol lists are fetched again on the next visit of their page.
    void notifyServiceChanged();
    void notifyTabChanged(int index);
    void loadLocoProtocols();
    void loadDecoderProtocols();
    void updateLocoProtocols();
    void updateDecoderProtocols();
    void setSettingsEnabled(bool on);

signals:
    // Apply has saved the settings: the child is to start anew with them.
    void restartRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* createBasicPage();
    QWidget* createProtocolPage(QComboBox*& defaultBox, ProtocolSelector*& addressSelector,
                                ProtocolSelector*& rangeSelector, const char* name);
    // A connection to the entered ZelService, for one protocol list.
    template <class Fetch> void fetchProtocols(Fetch fetch);
    // Fills the default combo and the page's selectors; selects the stored default when offered.
    template <class Protocol>
    void fillProtocols(vorn::Pointer<vorn::Pointer<Protocol>> list, QComboBox* defaultBox,
                       const std::string& defaultId, ProtocolSelector* addressSelector,
                       ProtocolSelector* rangeSelector);
    // The stored default again in a combo box already filled.
    template <class Protocol>
    static void selectDefault(vorn::Pointer<vorn::Pointer<Protocol>> list, QComboBox* defaultBox,
                              const std::string& defaultId);
    // The id of the protocol chosen in the combo box; the stored one when the box offers none.
    template <class Protocol>
    static std::string chosenDefault(vorn::Pointer<vorn::Pointer<Protocol>> list, QComboBox* defaultBox,
                                     const std::string& stored);

    static vorn::Logger logger;

    QWidget* buttonBar;
    QTabWidget* tabs;
    QLabel* versionLabel;
    QLabel* driverVersionLabel;
    // The virtual port's whole path, as the running VandrelService reports it.
    QLabel* portPathLabel;
    QCheckBox* activeBox;
    QComboBox* modeBox;
    QLineEdit* hostEdit;
    QSpinBox* portBox;
    QComboBox* locoDefaultBox;
    ProtocolSelector* locoAddresses;
    ProtocolSelector* locoRanges;
    QComboBox* decoderDefaultBox;
    ProtocolSelector* decoderAddresses;
    ProtocolSelector* decoderRanges;
    // Not owned; it may go before this dialog (the driver uninstalled).
    QPointer<VandrelView> view;
    vorn::Pointer<CfgVandrel> config;
    bool loading;
    uint32_t locoSystemId;
    std::string locoDefaultId;
    uint32_t decoderSystemId;
    std::string decoderDefaultId;
    vorn::Pointer<vorn::Pointer<zel_client::LocoProtocol>> locoProtocols;
    vorn::Pointer<vorn::Pointer<zel_client::DecoderProtocol>> decoderProtocols;
};

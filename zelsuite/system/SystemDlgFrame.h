#pragma once

#include "vorn/core/Pointer.h"
#include "zel_client/config/CfgSystem.h"
#include "zel_client/model/DigitalSystem.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace vorn {
class Exception;
}

// What the settings dialogs of a command station and of an HSI-88 share: the header row with the
// system's name and version and the "active" box, and the Apply/Discard panel below the settings. The
// dialog owns the widgets once assemble() has laid them out on it.
class SystemDlgFrame {
public:
    // Makes the widgets; the panel's layout gets the margin given, or its default when negative.
    explicit SystemDlgFrame(int panelMargin);

    // Header row, settings area and panel, top to bottom, as the dialog's layout; the keyboard visits
    // the "active" box, the settings, then Apply and Discard.
    void assemble(QWidget* dialog, QWidget* settingsArea);

    // The system's name and its version text (empty without one).
    void showSystemInfo(zel_client::DigitalSystem& system);

    // A failed request of the dialog as one error row of the ZelService in the log.
    static void reportError(const vorn::Exception& failure);

    // Stores the configuration in the service and restarts the system, which can take seconds: on a
    // thread of its own behind a busy dialog over the given one. True when both succeeded; a failure,
    // the refusal of a system that restarted but does not run included, is one error row as above.
    static bool store(QWidget* dialog, vorn::Pointer<zel_client::DigitalSystem> system,
                      vorn::Pointer<zel_client::CfgSystem> configuration);

    QLabel* nameLabel;
    QLabel* versionLabel;
    QCheckBox* enabledBox;
    QWidget* buttonPanel;
    QPushButton* applyButton;
    QPushButton* discardButton;
};

// The wait cursor while the dialog waits for the service's answers on the GUI thread.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

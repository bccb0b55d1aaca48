#pragma once

#include <QObject>

#include "vorn/Logger.h"
#include "zelsuite/common/BaseDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QShowEvent;
class QSpinBox;
class QTabWidget;

// The dialog of the tree's top entry: the program's name, version and logo, and the suite settings
// that take effect at the next start (language, local ZelService) or at the next keyboard and
// feedback monitor dialog (their element counts). It edits suiteConfig directly.
class ZelSuiteDlg : public BaseDialog {
    Q_OBJECT

public:
    ZelSuiteDlg();
    ~ZelSuiteDlg() override;

public slots:
    void load();
    void save();
    void notifySettingsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* createInfoPage();
    QWidget* createSettingsPage();

    static vorn::Logger logger;

    QGroupBox* buttonGroup;
    QComboBox* languageBox;
    QCheckBox* startCheck;
    QSpinBox* keyboardBox;
    QSpinBox* feedbackBox;
    bool loading;
};

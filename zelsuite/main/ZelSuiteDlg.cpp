/*
 * Builds the suite's own dialog: a header with name and version, an info tab with the logo, and a
 * settings tab. The settings tab holds the language, local service start and two element counts.
 * The constructor builds both pages before it connects the controls' change signals, because the
 * control pointers are set only while the settings page is built. Every show reloads the controls
 * from suiteConfig, guarded by the loading flag, so these programmatic changes do not enable Apply
 * and Discard. Apply writes the controls back to suiteConfig and saves the file; Discard reloads
 * them.
 */
#include "zelsuite/main/ZelSuiteDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"

vorn::Logger ZelSuiteDlg::logger = vorn::Logger::getInstance(vorn::Logger::TRACE, "ZelSuiteDlg");

namespace {

// Appended directly to the translated title, hence the leading space.
const char VERSION_TEXT[] = " 2.13";

// The language box's entries: index 0 lets the system locale decide.
const char* const LANGUAGE_CODES[] = {"", "DE", "EN", "NL"};

// Plain text keeps a translated string from being read as rich text.
QLabel* plainLabel(const QString& text) {
    QLabel* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Short form for a translated catalogue text as a QString.
QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

} // namespace

// The control pointers stay null until createSettingsPage runs in the body below.
ZelSuiteDlg::ZelSuiteDlg()
    : buttonGroup(nullptr), languageBox(nullptr), startCheck(nullptr), keyboardBox(nullptr),
      feedbackBox(nullptr), loading(false) {
    QLabel* header = plainLabel(text(SuiteNls::APPLICATION_TITLE) + QLatin1String(VERSION_TEXT));
    header->setObjectName("header");

    buttonGroup = new QGroupBox();
    buttonGroup->setObjectName("buttonGroup");
    // Apply and Discard are offered only after a user change.
    buttonGroup->setEnabled(false);
    QHBoxLayout* buttons = new QHBoxLayout(buttonGroup);
    QPushButton* apply = new QPushButton(text(SuiteNls::APPLY));
    apply->setObjectName("applyButton");
    QPushButton* discard = new QPushButton(text(SuiteNls::DISCARD));
    discard->setObjectName("discardButton");
    buttons->addWidget(apply);
    buttons->addWidget(discard);
    buttons->addStretch();
    connect(apply, &QPushButton::clicked, this, &ZelSuiteDlg::save);
    // Discarding is a reload of the values suiteConfig still holds.
    connect(discard, &QPushButton::clicked, this, &ZelSuiteDlg::load);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    QTabWidget* tabs = new QTabWidget();
    tabs->setObjectName("tabs");
    addScrollingTab(tabs, createInfoPage(), text(SuiteNls::INFO));
    // Must come before the connects below, which use the controls created here; this page also
    // takes the button group built above.
    addScrollingTab(tabs, createSettingsPage(), text(SuiteNls::SETTINGS));
    layout->addWidget(tabs);
    layout->addStretch();

    // Each control's change enables the buttons unless load is the one setting it.
    connect(languageBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ZelSuiteDlg::notifySettingsChanged);
    connect(startCheck, &QCheckBox::toggled, this, &ZelSuiteDlg::notifySettingsChanged);
    connect(keyboardBox, qOverload<int>(&QSpinBox::valueChanged), this, &ZelSuiteDlg::notifySettingsChanged);
    connect(feedbackBox, qOverload<int>(&QSpinBox::valueChanged), this, &ZelSuiteDlg::notifySettingsChanged);
}

ZelSuiteDlg::~ZelSuiteDlg() = default;

QWidget* ZelSuiteDlg::createInfoPage() {
    QWidget* page = new QWidget();
    QVBoxLayout* layout = new QVBoxLayout(page);
    QLabel* logo = new QLabel();
    logo->setObjectName("logo");
    // Loaded from the Qt resource file; a missing resource leaves the label empty.
    logo->setPixmap(QPixmap(QStringLiteral(":/resources/LogoSuite.bmp")));
    layout->addWidget(logo);
    return page;
}

QWidget* ZelSuiteDlg::createSettingsPage() {
    QWidget* page = new QWidget();
    QVBoxLayout* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);

    languageBox = new QComboBox();
    languageBox->setObjectName("languageBox");
    // The item order must match LANGUAGE_CODES, whose index 0 is the empty code.
    languageBox->addItem(text(SuiteNls::LANGUAGE_BY_DEFAULT));
    languageBox->addItem(text(SuiteNls::LANGUAGE_GERMAN));
    languageBox->addItem(text(SuiteNls::LANGUAGE_ENGLISH));
    languageBox->addItem(text(SuiteNls::LANGUAGE_DUTCH));
    QHBoxLayout* languageRow = new QHBoxLayout();
    languageRow->addWidget(plainLabel(text(SuiteNls::LANGUAGE)));
    languageRow->addWidget(languageBox);
    languageRow->addStretch();
    layout->addLayout(languageRow);
    layout->addSpacing(20);

    startCheck = new QCheckBox(text(SuiteNls::START_ZEL_SERVICE_LOCAL));
    startCheck->setObjectName("startCheck");
    layout->addWidget(startCheck);
    layout->addSpacing(20);

    keyboardBox = new QSpinBox();
    keyboardBox->setObjectName("keyboardBox");
    // Both counts are limited to 1 to 256, matching the clamp in load.
    keyboardBox->setRange(1, 256);
    QHBoxLayout* keyboardRow = new QHBoxLayout();
    keyboardRow->addWidget(plainLabel(text(SuiteNls::SHOWN_KEYBOARD_ELEMENTS)));
    keyboardRow->addWidget(keyboardBox);
    keyboardRow->addStretch();
    layout->addLayout(keyboardRow);

    feedbackBox = new QSpinBox();
    feedbackBox->setObjectName("feedbackBox");
    feedbackBox->setRange(1, 256);
    QHBoxLayout* feedbackRow = new QHBoxLayout();
    feedbackRow->addWidget(plainLabel(text(SuiteNls::SHOWN_FEEDBACK_ELEMENTS)));
    feedbackRow->addWidget(feedbackBox);
    feedbackRow->addStretch();
    layout->addLayout(feedbackRow);

    layout->addStretch();
    // The button group was created in the constructor and is only placed here, under the settings.
    layout->addWidget(buttonGroup);
    return page;
}

void ZelSuiteDlg::showEvent(QShowEvent* event) {
    BaseDialog::showEvent(event);
    // Paints the dialog at once, before load reads the suite file.
    repaint();
    load();
}

void ZelSuiteDlg::load() {
    assertGuiThread("ZelSuiteDlg::load");
    // While set, notifySettingsChanged ignores the signals the setters below emit.
    loading = true;
    try {
        // The comparison ignores case: "nl" becomes "NL" and selects index 3. An empty or unknown
        // code keeps index 0, the system locale.
        std::string code = vorn::DataConverter::toUpper(suiteConfig->getNls());
        int index = 0;
        for (int i = 1; i < 4; ++i) {
            if (code == LANGUAGE_CODES[i]) {
                index = i;
            }
        }
        languageBox->setCurrentIndex(index);
        startCheck->setChecked(suiteConfig->isStartZelService());
        // The boxes hold 1 to 256; a value outside is shown, and saved, as the nearest bound.
        keyboardBox->setValue(
            static_cast<int>(std::min<uint32_t>(suiteConfig->getShownKeyboardElements(), 256)));
        feedbackBox->setValue(
            static_cast<int>(std::min<uint32_t>(suiteConfig->getShownFeedbackElements(), 256)));
        // Setting the controls may have emitted signals, but the buttons stay disabled for values
        // just loaded.
        buttonGroup->setEnabled(false);
    } catch (const vorn::Exception& e) {
        // A failed read is logged; the controls keep whatever was set before the failure.
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_SUITE, e.getMessage());
    }
    // Reset after the catch, so it is cleared on both paths.
    loading = false;
}

void ZelSuiteDlg::notifySettingsChanged() {
    if (!loading) {
        buttonGroup->setEnabled(true);
    }
}

void ZelSuiteDlg::save() {
    assertGuiThread("ZelSuiteDlg::save");
    try {
        int index = languageBox->currentIndex();
        // Index 0, or any unexpected index, saves an empty code, which leaves the choice to the
        // system locale.
        suiteConfig->setNls(index >= 1 && index <= 3 ? LANGUAGE_CODES[index] : "");
        suiteConfig->setStartZelService(startCheck->isChecked());
        suiteConfig->setShownKeyboardElements(static_cast<uint32_t>(keyboardBox->value()));
        suiteConfig->setShownFeedbackElements(static_cast<uint32_t>(feedbackBox->value()));
        // The buttons are disabled only when the save succeeded; on failure they stay enabled for
        // another try.
        ConfigManager::saveCfgSuite(suiteConfig);
        buttonGroup->setEnabled(false);
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_SUITE, e.getMessage());
    }
}

/*
 * Runs the program from start to finish and picks the interface language. zelSuiteMain loads the
 * suite file, chooses the language, and sets up the three catalogues, the network and thread
 * layers and the main window, in that order. It then runs the event loop. A failure at any step,
 * or one that the application object recorded during the loop, ends in a critical box and exit
 * code 255. chooseLanguageCode also installs Qt's translator for the chosen code. The translator
 * is kept in a function-local static, so it stays alive while installed.
 */
#include "zelsuite/main/ProgramEntry.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <exception>
#include <memory>
#include <string>

#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "vorn/Logger.h"
#include "vorn/Net.h"
#include "vorn/Nls.h"
#include "vorn/Pointer.h"
#include "vorn/Thread.h"
#include "vorn/VornNls.h"
#include "zel_client/ZelNls.h"
#include "zelsuite/common/ApplicationDir.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/SuiteApplication.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

vorn::Logger logger = vorn::Logger::getInstance(vorn::Logger::ERROR);

const QLatin1String NLS_OPTION("-Nls=");

std::unique_ptr<QTranslator>& qtTranslator() {
    // Created empty on first use; it is replaced on every language choice and lives until the
    // program ends.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Only a plain language code names a translation file: anything else in a name built from the command
// line could reach a file outside the program's directory.
bool isTranslationCode(const std::string& code) {
    // For example "de" or "NL" pass, while "", "deu" and "../" fail, so no file is looked up for
    // them.
    return code.size() == 2 && vorn::DataConverter::isAlphabetic(code[0]) &&
           vorn::DataConverter::isAlphabetic(code[1]);
}

// Qt's own texts (its standard buttons and dialogs): "qt_" and the code from the program's directory,
// else from Qt's translations. The translator is installed whether or not a translation was found.
void installQtTranslator(const std::string& code) {
    std::unique_ptr<QTranslator>& translator = qtTranslator();
    // A replaced translator leaves the application as it is destroyed.
    translator = std::make_unique<QTranslator>();
    if (isTranslationCode(code)) {
        // The code is lower-cased first: "DE" gives "qt_de".
        QString name = QLatin1String("qt_") + toQString(vorn::DataConverter::toLower(code));
        // The program's own directory is tried first; Qt's translation directory is tried only
        // when that load fails.
        if (!translator->load(name, ApplicationDir::path())) {
            (void)translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        }
    }
    QCoreApplication::installTranslator(translator.get());
}

template <class Catalogue> vorn::Pointer<vorn::Nls> makeCatalogue(const vorn::LanguageCode& language) {
    // The catalogue is created for the chosen language and handed over as a vorn::Pointer.
    return vorn::DynamicPointer<vorn::Nls>(new Catalogue(language));
}

void showCriticalBox(unsigned int titleId, const std::string& text) {
    // The text may quote a peer or a file: never read it as markup.
    QMessageBox box(QMessageBox::Critical, toQString(SuiteNls::msg(titleId)), toQString(text),
                    QMessageBox::Ok);
    // Runs its own modal loop, so it works before the main event loop starts and after it has
    // ended.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

vorn::LanguageCode chooseLanguageCode(const QStringList& arguments, const QString& localeName) {
    std::string code;
    // Index 0 is the program name; the first "-Nls=" argument wins, for example "-Nls=nl" gives
    // "nl".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(NLS_OPTION)) {
            code = toLatin1(arguments[i].mid(NLS_OPTION.size()));
            break;
        }
    }
    if (code.empty()) {
        // suiteConfig must already be loaded here; an empty Nls in the file falls through to the
        // locale.
        code = suiteConfig->getNls();
    }
    if (code.empty()) {
        // The first two characters of a locale name: "de_DE" gives "de".
        code = toLatin1(localeName.left(2));
    }
    // The language is built from whatever code was found, even one that names no translation file.
    vorn::LanguageCode language(code);
    installQtTranslator(code);
    return language;
}

vorn::LanguageCode chooseLanguageCode() {
    return chooseLanguageCode(QCoreApplication::arguments(), QLocale::system().name());
}

const QTranslator* getQtTranslator() {
    return qtTranslator().get();
}

int zelSuiteMain(int argc, char** argv) {
    SuiteApplication application(argc, argv);
    // Stays 255 unless the event loop returns normally.
    int exitCode = 255;
    {
        // The inner scope ends the window before Net and Thread are cleaned up below.
        std::unique_ptr<ZelSuiteView> window;
        bool started = false;
        std::string failure;
        try {
            suiteConfig = ConfigManager::loadCfgSuite();
            vorn::LanguageCode language = chooseLanguageCode();
            // The client library's first: the service starters take the children's language from it.
            zel_client::ZelNls::pNls = makeCatalogue<zel_client::ZelNls>(language);
            vorn::VornNls::pNls = makeCatalogue<vorn::VornNls>(language);
            SuiteNls::pSuiteNls = makeCatalogue<SuiteNls>(language);
            vorn::Net::init();
            vorn::Thread::init();
            window = std::make_unique<ZelSuiteView>();
            window->resize(900, 560);
            window->show();
            started = true;
        } catch (const vorn::Exception& e) {
            failure = e.getMessage();
        } catch (const std::exception& e) {
            failure = e.what();
        }

        if (!started) {
            // A window built before the failure is destroyed before the box is shown.
            window.reset();
            showCriticalBox(SuiteNls::APPLICATION_START_ERROR, failure);
        } else {
            bool loopFailed = false;
            try {
                exitCode = application.exec();
            } catch (const vorn::Exception& e) {
                loopFailed = true;
                failure = e.getMessage();
            } catch (const std::exception& e) {
                loopFailed = true;
                failure = e.what();
            }
            // Exceptions caught in SuiteApplication::notify never reach the catch blocks above;
            // they show up only as the application's recorded failure, and that text replaces any
            // caught here.
            if (application.hasFailed()) {
                loopFailed = true;
                failure = application.getFailure();
            }
            if (loopFailed) {
                // The event loop's own result is overridden whenever it failed.
                exitCode = 255;
                showCriticalBox(SuiteNls::APPLICATION_ERROR, failure);
            }
        }
    }
    // Runs on every path, after a failed start as well as after a normal end.
    vorn::Net::clean();
    vorn::Thread::clean();
    // The catalogues are released only after the window is gone, since it read its texts from
    // them.
    zel_client::ZelNls::pNls = nullptr;
    vorn::VornNls::pNls = nullptr;
    SuiteNls::pSuiteNls = nullptr;
    return exitCode;
}

#pragma once

#include <QString>
#include <QStringList>

#include "vorn/LanguageCode.h"

class QTranslator;

// ZelSuite's main: the application object, the suite file, the language, the three catalogues, the
// library, the main window and the event loop, and everything torn down again in reverse. Returns the
// event loop's result, or 255 when the start or the event loop failed (each shown in a box first).
int zelSuiteMain(int argc, char** argv);

// The language of the user interface, from the first "-Nls=" argument, else the suite file's Nls, else
// the system locale; installs the Qt translator for it. Needs the application object and suiteConfig.
vorn::LanguageCode chooseLanguageCode();
// The same from given arguments (the program name first) and a locale name such as "de_DE".
vorn::LanguageCode chooseLanguageCode(const QStringList& arguments, const QString& localeName);

// The translator for Qt's own texts that the last choice installed; it holds a translation only when
// one was found for a code of two letters.
const QTranslator* getQtTranslator();

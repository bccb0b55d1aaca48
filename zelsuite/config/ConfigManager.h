#pragma once

#include <QObject>
#include <string>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/CfgVandrel.h"

// Reads and writes the suite's XML files in the program's directory. Never instantiated.
class ConfigManager : public QObject {
    Q_OBJECT

public:
    ConfigManager() = delete;

    // "ZelSuite.xml": the main element Config with its Suite. SuiteException 78 when the file cannot
    // be opened, 79 when reading it fails, 80 without Config or Suite; the XML and conversion errors
    // of the library pass through.
    static vorn::Pointer<CfgSuite> loadCfgSuite();
    // Rewrites "ZelSuite.xml" whole from the object; on failure the old file stays as it was.
    static void saveCfgSuite(vorn::Pointer<CfgSuite> config);

    // "VandrelService.xml": the main element Config with its Service; failures as for the suite file.
    static vorn::Pointer<CfgVandrel> loadCfgVandrel();
    // Rewrites "VandrelService.xml" whole from the object; on failure the old file stays as it was.
    static void saveCfgVandrel(vorn::Pointer<CfgVandrel> config);

    // The full path of a file in the program's directory, as the file system takes it.
    static std::string getFilePath(const char* fileName);

    static vorn::Pointer<vorn::XmlElement> readXml(const std::string& path);
    // A file that may not be written, or a directory that takes no new file, is refused with 78 before
    // anything is written; any other failure gives 81. Either way the old file is unchanged.
    static void writeXml(const std::string& path, vorn::Pointer<vorn::XmlElement> element);

private:
    static vorn::Logger logger;
};

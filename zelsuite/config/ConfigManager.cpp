/*
 * Loads and saves the two XML files of the program's directory. loadCfgSuite and loadCfgVandrel
 * read the file through readXml, check the Config root and its expected child, and build the
 * object from that child. The save methods wrap the object's toXml in a new Config root and hand
 * it to writeXml. getFilePath builds paths in the file system's encoding, and they are converted
 * back to text only for messages.
 */
#include "zelsuite/config/ConfigManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <ios>

#include "vorn/Exception.h"
#include "vorn/XmlBuilder.h"
#include "vorn/XmlDocument.h"
#include "vorn/XmlParser.h"
#include "zelsuite/common/ApplicationDir.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteException.h"
#include "zelsuite/common/SuiteNls.h"

vorn::Logger ConfigManager::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ConfigManager");

namespace {

const char SUITE_FILE_NAME[] = "ZelSuite.xml";
const char VANDREL_FILE_NAME[] = "VandrelService.xml";

// The path as the messages show it: file names are UTF-8 on disk, the catalogue's texts ISO-8859-1.
std::string displayPath(const std::string& path) {
    return toLatin1(QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))));
}

} // namespace

std::string ConfigManager::getFilePath(const char* fileName) {
    // encodeName gives the bytes the file system expects, so std::ifstream and the builder open
    // the same file that Qt would name.
    QByteArray path = QFile::encodeName(ApplicationDir::path() + QLatin1Char('/') + QLatin1String(fileName));
    return std::string(path.constData(), static_cast<size_t>(path.size()));
}

vorn::Pointer<CfgSuite> ConfigManager::loadCfgSuite() {
    vorn::Pointer<vorn::XmlElement> root = readXml(getFilePath(SUITE_FILE_NAME));
    // The parser accepts any main element. A file whose root is not Config is rejected here with
    // CONFIGFILE_ERROR.
    if (root->getName() != "Config") {
        throw SuiteException(SuiteNls::CONFIGFILE_ERROR);
    }
    vorn::Pointer<vorn::XmlElement> suite = root->getElement("Suite");
    if (suite.isNull()) {
        throw SuiteException(SuiteNls::CONFIGFILE_ERROR);
    }
    return vorn::DynamicPointer<CfgSuite>(new CfgSuite(suite));
}

void ConfigManager::saveCfgSuite(vorn::Pointer<CfgSuite> config) {
    vorn::Pointer<vorn::XmlElement> root =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Config"));
    root->addElement(config->toXml());
    writeXml(getFilePath(SUITE_FILE_NAME), root);
}

vorn::Pointer<CfgVandrel> ConfigManager::loadCfgVandrel() {
    vorn::Pointer<vorn::XmlElement> root = readXml(getFilePath(VANDREL_FILE_NAME));
    if (root->getName() != "Config") {
        throw SuiteException(SuiteNls::CONFIGFILE_ERROR);
    }
    vorn::Pointer<vorn::XmlElement> service = root->getElement("Service");
    if (service.isNull()) {
        throw SuiteException(SuiteNls::CONFIGFILE_ERROR);
    }
    return vorn::DynamicPointer<CfgVandrel>(new CfgVandrel(service));
}

void ConfigManager::saveCfgVandrel(vorn::Pointer<CfgVandrel> config) {
    vorn::Pointer<vorn::XmlElement> root =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Config"));
    root->addElement(config->toXml());
    writeXml(getFilePath(VANDREL_FILE_NAME), root);
}

vorn::Pointer<vorn::XmlElement> ConfigManager::readXml(const std::string& path) {
    std::ifstream file;
    // With exceptions enabled on the state bits, a failed open or a failed read throws
    // ios_base::failure instead of leaving a state to be checked.
    file.exceptions(std::ios_base::failbit | std::ios_base::badbit | std::ios_base::eofbit);
    try {
        file.open(path, std::ios_base::in | std::ios_base::binary);
    } catch (const std::ios_base::failure&) {
        // Message 78 names the path, while the read error below does not.
        throw SuiteException(SuiteNls::CONFIGFILE_OPEN_ERROR, displayPath(path));
    }
    vorn::Pointer<vorn::XmlDocument> document;
    try {
        vorn::XmlParser parser;
        document = parser.parse(file);
    } catch (const std::ios_base::failure&) {
        throw SuiteException(SuiteNls::CONFIGFILE_READ_ERROR);
    } catch (const vorn::Exception&) {
        // The parser takes every failure of the stream for the end of the text; only a failed read
        // leaves the stream bad, and that is no fault of the text.
        if (file.bad()) {
            throw SuiteException(SuiteNls::CONFIGFILE_READ_ERROR);
        }
        // A parse error with the stream still good is a fault of the text and is rethrown
        // unchanged to the caller.
        throw;
    }
    return document->getMainElement();
}

void ConfigManager::writeXml(const std::string& path, vorn::Pointer<vorn::XmlElement> element) {
    // The new text is renamed over the old file, which would replace a file the user has made
    // read-only: refuse what a plain write would refuse, before anything is written.
    QFileInfo target(QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))));
    QFileInfo directory(target.absolutePath());
    // A directory at the target path, or an existing file that is not writable, is refused. A
    // target that does not exist yet is allowed as long as the directory takes new files.
    bool targetRefused = target.exists() && (target.isDir() || !target.isWritable());
    // Creating and renaming a file in the directory needs both write and search rights on it.
    if (targetRefused || !directory.isDir() || !directory.isWritable() || !directory.isExecutable()) {
        throw SuiteException(SuiteNls::CONFIGFILE_OPEN_ERROR, displayPath(path));
    }
    vorn::XmlBuilder builder(element);
    builder.getDocument()->setFormated(true);
    try {
        builder.buildFile(path);
    } catch (const vorn::NativeException&) {
        // Only NativeException is turned into message 81. Other exceptions of the builder pass
        // through unchanged.
        throw SuiteException(SuiteNls::CONFIGFILE_WRITE_ERROR, displayPath(path));
    }
}

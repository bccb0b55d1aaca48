/*
 * Gives each test its own program directory: a TestProgramDir points ApplicationDir at a fresh
 * temporary directory for its lifetime and clears the path again when destroyed, and its file
 * helpers read and write files there byte for byte. The remaining helpers find the main window's
 * tree and message list by object name and wait for log rows.
 */
#include "GuiTestSupport.h"

#include <QFile>
#include <QTest>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "zelsuite/common/ApplicationDir.h"

// The same settings that suiteFileWith writes, laid out with newlines and tabs, with an empty
// Services element.
const char SUITE_FILE_FIXTURE[] = "<Config>\n"
                                  "\t<Suite>\n"
                                  "\t\t<Nls>EN</Nls>\n"
                                  "\t\t<StartZelService>0</StartZelService>\n"
                                  "\t\t<StartVandrel>0</StartVandrel>\n"
                                  "\t\t<ShownFeedbackElements>16</ShownFeedbackElements>\n"
                                  "\t\t<ShownKeyboardElements>32</ShownKeyboardElements>\n"
                                  "\t\t<Services>\n"
                                  "\t\t</Services>\n"
                                  "\t</Suite>\n"
                                  "</Config>\n";

TestProgramDir::TestProgramDir() {
    ApplicationDir::setPath(directory.path());
}

TestProgramDir::~TestProgramDir() {
    // The path is set back to empty, so no later code keeps using the directory the QTemporaryDir
    // removes.
    ApplicationDir::setPath(QString());
}

std::string TestProgramDir::filePath(const char* name) const {
    // QFile::encodeName gives the path in the local file name encoding that the std streams take.
    QByteArray path = QFile::encodeName(directory.filePath(QString::fromLatin1(name)));
    return std::string(path.constData(), static_cast<size_t>(path.size()));
}

void TestProgramDir::write(const char* name, const std::string& content) const {
    std::ofstream file(filePath(name), std::ios_base::binary | std::ios_base::trunc);
    file << content;
    // A failed open or write shows up at the flush and becomes an exception naming the file.
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + filePath(name));
    }
}

std::string TestProgramDir::read(const char* name) const {
    std::ifstream file(filePath(name), std::ios_base::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

QTreeWidget* treeOf(ZelSuiteView& window) {
    return window.findChild<QTreeWidget*>("tree");
}

QListWidget* messageListOf(ZelSuiteView& window) {
    return window.findChild<QListWidget*>("messageList");
}

bool waitForLogRows(ZelSuiteView& window, int count, int timeoutMs) {
    QListWidget* list = messageListOf(window);
    // Runs events until the list holds at least count rows; more rows also succeed, and false
    // means the timeout passed first.
    return QTest::qWaitFor([&] { return list->count() >= count; }, timeoutMs);
}

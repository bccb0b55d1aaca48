/*
 * Installs the test child in a directory and reads back the record file that lies beside the
 * program, line by line. The script is named to the children started later through the
 * environment. There is also a /proc check for ended processes, builders for message lines and log
 * texts, and a Qt message handler that collects non-debug messages into one process-wide list.
 */
#include "ServiceChildSupport.h"

#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "GuiTestSupport.h"

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The list is shared by the static handler and the getter, so both take the mutex.
std::mutex warningMutex;
QStringList warnings;

} // namespace

ChildInstallation::ChildInstallation(const QString& directory, const char* name) {
    std::filesystem::path dir(directory.toStdString());
    program = (dir / name).string();
    script = (dir / (std::string(name) + ".script")).string();
    // Overwriting lets a second installation replace the copy. Removing the old record keeps
    // hasRecord and waitForRecord from seeing a previous run.
    std::filesystem::copy_file(ZELSUITE_TEST_CHILD, program,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(program + ".record");
}

void ChildInstallation::setScript(const std::vector<std::string>& lines) const {
    std::ofstream file(script, std::ios_base::trunc);
    for (const std::string& line : lines) {
        file << line << "\n";
    }
    // The environment is set only once the whole script has been written.
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + script);
    }
    qputenv("ZEL_TEST_CHILD_SCRIPT", QByteArray::fromStdString(script));
}

void ChildInstallation::createFile(const char* name) const {
    std::ofstream((std::filesystem::path(script).parent_path() / name).string()) << "\n";
}

bool ChildInstallation::hasRecord() const {
    return std::filesystem::exists(program + ".record");
}

std::vector<std::string> ChildInstallation::record() const {
    return readLines(program + ".record");
}

QStringList ChildInstallation::recorded(const char* word) const {
    std::string prefix = std::string(word) + " ";
    QStringList found;
    for (const std::string& line : record()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.append(QString::fromStdString(line.substr(prefix.size())));
        }
    }
    return found;
}

bool ChildInstallation::waitForRecord(const std::string& line, int timeoutMs) const {
    return QTest::qWaitFor(
        [&] {
            for (const std::string& recordedLine : record()) {
                if (recordedLine == line) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

int ChildInstallation::processId() const {
    QStringList ids = recorded("pid");
    // When the child ran more than once, the last recorded pid wins.
    return ids.empty() ? 0 : ids.last().toInt();
}

bool isProcessGone(int processId) {
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        // An unreadable stat file counts as gone.
        return true;
    }
    // "pid (name) state ...": the name may hold blanks and parentheses.
    std::string::size_type end = text.rfind(')');
    // The state letter stands two characters after the last ')'. Z and X count as gone, and so
    // does a line too short to hold the letter.
    return end == std::string::npos || end + 2 >= text.size() || text[end + 2] == 'Z' || text[end + 2] == 'X';
}

std::string messageLine(unsigned int id, const std::string& text, unsigned int type) {
    // "%04u" pads to four digits. For example, id 12 with text "Hi" gives `<Message Id="0012"
    // Type="0">Hi</Message>`.
    char number[8];
    std::snprintf(number, sizeof number, "%04u", id);
    return "<Message Id=\"" + std::string(number) + "\" Type=\"" + std::to_string(type) + "\">" + text +
           "</Message>";
}

QStringList logTexts(ZelSuiteView& window) {
    QStringList texts;
    QListWidget* list = messageListOf(window);
    for (int i = 0; i < list->count(); ++i) {
        // "hh:mm:ss " comes first.
        texts.append(list->item(i)->text().mid(9));
    }
    return texts;
}

WarningCapture::WarningCapture() {
    std::lock_guard<std::mutex> lock(warningMutex);
    warnings.clear();
    // The list starts empty for each capture, and the destructor puts the previous handler back.
    previous = qInstallMessageHandler(&WarningCapture::handle);
}

WarningCapture::~WarningCapture() {
    qInstallMessageHandler(previous);
}

QStringList WarningCapture::getWarnings() const {
    std::lock_guard<std::mutex> lock(warningMutex);
    return warnings;
}

void WarningCapture::handle(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
    // Debug and info messages are printed but not collected.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::lock_guard<std::mutex> lock(warningMutex);
        warnings.append(text);
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

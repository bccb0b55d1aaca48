#pragma once

#include <QApplication>
#include <string>

// ZelSuite's application object. Qt lets no exception cross an event loop, so the one that a slot or
// an event handler of any thread lets escape is caught here: the first one is kept and ends the GUI
// thread's event loop with 255; the program entry then shows it and cleans up.
class SuiteApplication : public QApplication {
public:
    SuiteApplication(int& argc, char** argv);
    ~SuiteApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Whether an exception ended the event loop, and its text (ISO-8859-1).
    bool hasFailed() const { return failed; }
    std::string getFailure() const { return failure; }

private:
    void fail(std::string text);

    bool failed;
    std::string failure;
};

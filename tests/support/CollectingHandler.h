#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zelservice/vocabulary/XmlHandler.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

// A request handler whose channel is a list of lines.
class CollectingHandler : public XmlHandler {
public:
    CollectingHandler(ZelServiceInterface& target, bool overSocket) : XmlHandler(target) {
        fromSocket = overSocket;
        startListening();
    }

    ~CollectingHandler() override { stopListening(); }

    // What a subclass's reading loop does with a request line.
    void request(const std::string& line) {
        std::string answer = executeXml(line);
        response(answer);
    }

    std::vector<std::string> getLines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

protected:
    void response(std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(text);
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

#include "zelservice/frame/OutputQueue.h"

#include <exception>
#include <utility>

OutputQueue::OutputQueue(std::ostream& out, std::function<void()> failed, std::size_t maxLines,
                         std::size_t maxBytes)
    : out(out), failed(std::move(failed)), maxLines(maxLines), maxBytes(maxBytes), bytes(0), closed(false),
      failure(false) {}

OutputQueue::~OutputQueue() = default;

bool OutputQueue::put(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex);
    if (closed || failure) {
        return false;
    }
    if (texts.size() >= maxLines || bytes + text.size() > maxBytes) {
        fail(lock);
        return false;
    }
    texts.push_back(text);
    bytes += text.size();
    changed.notify_all();
    return true;
}

void OutputQueue::run() {
    std::unique_lock<std::mutex> lock(mutex);
    std::deque<std::string> batch;
    for (;;) {
        changed.wait(lock, [this] { return failure || closed || !texts.empty(); });
        if (failure || texts.empty()) {
            return;
        }
        // Whatever has come since the last write goes out with one flush: under load a client gets
        // several lines at once, and a wake-up and a send per line cost more than the line.
        batch.swap(texts);
        lock.unlock();
        std::size_t batchBytes = 0;
        for (const std::string& text : batch) {
            batchBytes += text.size();
        }
        bool written = false;
        try {
            for (const std::string& text : batch) {
                out << text;
            }
            out << std::flush;
            written = out.good();
        } catch (const std::exception&) {
        }
        batch.clear();
        lock.lock();
        if (failure) {
            return;
        }
        bytes -= batchBytes;
        if (!written) {
            fail(lock);
            return;
        }
    }
}

void OutputQueue::close() {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    changed.notify_all();
}

bool OutputQueue::hasFailed() {
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
}

void OutputQueue::fail(std::unique_lock<std::mutex>& lock) {
    if (failure) {
        return;
    }
    failure = true;
    texts.clear();
    bytes = 0;
    changed.notify_all();
    lock.unlock();
    failed();
    lock.lock();
}

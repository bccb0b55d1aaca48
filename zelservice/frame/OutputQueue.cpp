/*
 * A bounded per-client output queue whose callers share one mutex. put and putForFlush add texts;
 * flush and a direct put send on the caller's thread; run drains to the stream on the writer's
 * thread. The writing flag allows one sender on the connection at a time. bytes counts every text
 * not yet confirmed sent, including a send in progress. An overflow or a failed send goes through
 * fail, which empties the queue for good and refuses all later texts.
 */
#include "zelservice/frame/OutputQueue.h"

#include <exception>
#include <utility>

#include "zelservice/systems/LockOrder.h"

OutputQueue::OutputQueue(std::ostream& stream, std::function<void()> onFailure, std::size_t lineLimit,
                         std::size_t byteLimit, DirectSend sendDirect)
    : out(stream), failed(std::move(onFailure)), directSend(std::move(sendDirect)), maxLines(lineLimit),
      maxBytes(byteLimit), bytes(0), closed(false), failure(false), writing(false) {}

OutputQueue::~OutputQueue() = default;

// Shared by put and putForFlush. An overflow fails the whole queue; it does not just drop this
// text.
bool OutputQueue::take(std::unique_lock<std::mutex>& lock, const std::string& text) {
    if (closed || failure) {
        return false;
    }
    // With maxLines 1000, a 1001st waiting line fails the queue; a 10-byte text fails it once
    // 4194299 bytes are counted (4194299 + 10 > 4194304).
    if (texts.size() >= maxLines || bytes + text.size() > maxBytes) {
        fail(lock);
        return false;
    }
    return true;
}

bool OutputQueue::putForFlush(const std::string& text) {
    LockOrder::Taken order(LockOrder::OUTPUT_LOCK, this);
    std::unique_lock<std::mutex> lock(mutex);
    if (!take(lock, text)) {
        return false;
    }
    texts.push_back(text);
    bytes += text.size();
    return true;
}

void OutputQueue::flush() {
    LockOrder::Taken order(LockOrder::OUTPUT_LOCK, this);
    std::unique_lock<std::mutex> lock(mutex);
    // While another thread writes, it finds these texts when done and sends them or hands them to
    // run.
    if (failure || writing || texts.empty()) {
        return;
    }
    // Without a direct send only run may write, so a flush just wakes it.
    if (!directSend) {
        changed.notify_all();
        return;
    }
    std::string batch;
    // A single text is swapped out rather than copied into a new string.
    if (texts.size() == 1) {
        batch.swap(texts.front());
    } else {
        std::size_t length = 0;
        for (const std::string& text : texts) {
            length += text.size();
        }
        batch.reserve(length);
        for (const std::string& text : texts) {
            batch += text;
        }
    }
    texts.clear();
    // Set before unlocking, so that run and direct puts keep off the connection while this send
    // runs unlocked.
    writing = true;
    lock.unlock();
    const long taken = directSend(batch.data(), batch.size());
    lock.lock();
    writing = false;
    // fail may have run meanwhile on another thread; the queue is then already empty and must stay
    // so.
    if (failure) {
        return;
    }
    if (taken < 0) {
        fail(lock);
        return;
    }
    // bytes still counted the whole batch, so only the sent part leaves it. Example: 300 bytes
    // queued, 120 taken: bytes drops by 120 and the 180-byte rest, still counted, returns to the
    // front.
    bytes -= static_cast<std::size_t>(taken);
    if (static_cast<std::size_t>(taken) < batch.size()) {
        // The connection is full: the writer waits for room, and what came meanwhile goes after.
        texts.push_front(batch.substr(static_cast<std::size_t>(taken)));
    }
    if (!texts.empty() || closed) {
        changed.notify_all();
    }
}

bool OutputQueue::put(const std::string& text, bool direct) {
    LockOrder::Taken order(LockOrder::OUTPUT_LOCK, this);
    std::unique_lock<std::mutex> lock(mutex);
    if (!take(lock, text)) {
        return false;
    }
    // Sending now is allowed only when nothing waits and nobody writes; otherwise this line could
    // overtake earlier ones.
    if (!direct || !directSend || writing || !texts.empty()) {
        texts.push_back(text);
        bytes += text.size();
        // Whoever writes now looks for more when done.
        if (!writing) {
            changed.notify_all();
        }
        return true;
    }
    writing = true;
    lock.unlock();
    const long taken = directSend(text.data(), text.size());
    lock.lock();
    writing = false;
    if (failure) {
        return false;
    }
    if (taken < 0) {
        fail(lock);
        return false;
    }
    if (static_cast<std::size_t>(taken) < text.size()) {
        // The rest goes before whatever came meanwhile.
        texts.push_front(text.substr(static_cast<std::size_t>(taken)));
        // A directly sent text was never added to bytes, so only its unsent rest is counted here.
        bytes += texts.front().size();
    }
    // The writer waited while this thread wrote: what came meanwhile, the rest, or the end.
    if (!texts.empty() || closed) {
        changed.notify_all();
    }
    return true;
}

void OutputQueue::run() {
    std::unique_lock<std::mutex> lock(mutex);
    std::deque<std::string> batch;
    for (;;) {
        // Wakes on failure, or when nobody else writes and there is either something to write or
        // the queue is closed.
        changed.wait(lock, [this] { return failure || (!writing && (closed || !texts.empty())); });
        // A closed queue is drained first; the writer ends only once texts is empty.
        if (failure || texts.empty()) {
            return;
        }
        writing = true;
        // Whatever has come since the last write goes out with one flush: under load a client gets
        // several lines at once, and a wake-up and a send per line cost more than the line.
        batch.swap(texts);
        // The stream is written unlocked, so callers keep queueing meanwhile; writing keeps direct
        // sends away.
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
            // A stream left in a bad state and a thrown std::exception both count as a failed
            // write.
            written = out.good();
        } catch (const std::exception&) {
        }
        batch.clear();
        lock.lock();
        writing = false;
        if (failure) {
            return;
        }
        // Subtracted only after the write, so the bound includes the batch in flight.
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

// Acts only once. Emptying the queue makes later takes refuse, the notify lets run end, and failed
// is called unlocked as the constructor requires; the lock is taken back before returning to the
// caller.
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

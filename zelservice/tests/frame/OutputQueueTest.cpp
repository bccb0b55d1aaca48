/*
 * Tests OutputQueue, a queue of text for one output stream that a writer drains by calling run.
 * The constructor takes the stream and a failure callback, plus optional line and byte bounds and
 * a direct send function. put queues text or first offers it to the direct send, putForFlush holds
 * text until flush, and after close run returns once it has written what is queued. The cases
 * check the bounds with their single failure on overflow, room made as text is written, one stream
 * flush per batch, partial and failed direct sends, and FanOutBatch, which collects queues and
 * sends each once when the outermost batch ends.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zelservice/frame/FanOutBatch.h"
#include "zelservice/frame/OutputQueue.h"

namespace {

// One row of the bounds table: the bounds, the texts put in order, which puts are expected to be
// taken, and what the writer should write afterwards.
struct PutCase {
    const char* name;
    std::size_t maxLines;
    std::size_t maxBytes;
    std::vector<std::string> texts;
    // Which puts are taken.
    std::vector<bool> taken;
    // What the writer then writes.
    std::string written;
};

// Example, "one byte too many": "abc" takes 3 of 6 bytes, "defg" would make 7, so it is refused
// and "h" is refused too. "abc" is then dropped and nothing is written.
TEST(OutputQueueTest, QueueTakesTextsUpToItsBoundsAndFailsOnceAtTheFirstOverflow) {
    const PutCase cases[] = {
        {"within the bounds", 3, 100, {"a\r\n", "b\r\n", "c\r\n"}, {true, true, true}, "a\r\nb\r\nc\r\n"},
        {"one line too many", 2, 100, {"a\r\n", "b\r\n", "c\r\n", "d\r\n"}, {true, true, false, false}, ""},
        {"exactly the byte bound", 10, 6, {"abc", "def"}, {true, true}, "abcdef"},
        {"one byte too many", 10, 6, {"abc", "defg", "h"}, {true, false, false}, ""},
        {"a single text beyond the bound", 10, 6, {"abcdefg", "a"}, {false, false}, ""},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        int failures = 0;
        OutputQueue queue(
            out, [&failures] { ++failures; }, c.maxLines, c.maxBytes);
        std::vector<bool> taken;
        for (const std::string& text : c.texts) {
            taken.push_back(queue.put(text));
        }
        EXPECT_EQ(taken, c.taken);
        // In the table, an empty written text marks exactly the rows that overflow.
        bool overflowed = c.written.empty();
        EXPECT_EQ(failures, overflowed ? 1 : 0);
        EXPECT_EQ(queue.hasFailed(), overflowed);
        // What was queued before an overflow is dropped with it.
        queue.close();
        queue.run();
        EXPECT_EQ(out.str(), c.written);
        // A closed queue, whether it failed or not, refuses any further text.
        EXPECT_FALSE(queue.put("late\r\n"));
    }
}

// A stream that keeps what is written and lets a test wait for it.
class WatchedBuffer : public std::streambuf {
public:
    bool awaitSize(std::size_t size) {
        std::unique_lock<std::mutex> lock(mutex);
        // The 60-second limit makes a stuck writer fail the test instead of hanging it.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return text.size() >= size; });
    }

    std::string getText() {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }

protected:
    // Single characters are sent through xsputn, so every write takes the same lock and wakes the
    // waiters.
    int_type overflow(int_type c) override {
        char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex);
        text.append(s, static_cast<std::size_t>(n));
        changed.notify_all();
        return n;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
};

// Bounds of 2 lines and 8 bytes. Each 4-byte text fills half the queue, and 20 texts are put, so
// they can all be taken only if written texts stop counting.
TEST(OutputQueueTest, WrittenTextsMakeRoomAgain) {
    WatchedBuffer buffer;
    std::ostream out(&buffer);
    OutputQueue queue(
        out, [] {}, 2, 8);
    // The writer runs on its own thread while this thread puts a text and waits until it appears
    // in the buffer.
    std::thread writer([&queue] { queue.run(); });
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        // Each text fills half the queue; only texts not yet written count.
        std::string text = "t" + std::to_string(i % 10) + "\r\n";
        ASSERT_TRUE(queue.put(text)) << i;
        expected += text;
        // Put the next text only after this one is written, so at most one text is ever pending.
        ASSERT_TRUE(buffer.awaitSize(expected.size()));
    }
    queue.close();
    writer.join();
    EXPECT_EQ(buffer.getText(), expected);
    EXPECT_FALSE(queue.hasFailed());
}

// A stream that counts its flushes.
class FlushCountingBuffer : public std::stringbuf {
public:
    int flushes = 0;

protected:
    int sync() override {
        ++flushes;
        return std::stringbuf::sync();
    }
};

TEST(OutputQueueTest, LinesWaitingTogetherGoOutWithOneFlush) {
    FlushCountingBuffer buffer;
    std::ostream out(&buffer);
    // No bounds are given, so the three puts are always taken.
    OutputQueue queue(out, [] {});
    for (const char* text : {"a\r\n", "b\r\n", "c\r\n"}) {
        ASSERT_TRUE(queue.put(text));
    }
    queue.close();
    queue.run();
    EXPECT_EQ(buffer.str(), "a\r\nb\r\nc\r\n");
    // All three lines are queued before run starts, so they are expected to be written with a
    // single flush of the stream.
    EXPECT_EQ(buffer.flushes, 1);
}

// Example, "taken in part": the direct send takes 2 bytes, so "a\r" goes out directly and "\n"
// waits. "b\r\n" then finds text waiting and queues whole behind it.
TEST(OutputQueueTest, ALineThatFindsNothingWaitingGoesOutDirectlyAndOnlyItsRestWaitsInOrder) {
    struct Case {
        const char* name;
        // What each direct send takes at most; below 0: it fails.
        long takes;
        std::string sentDirectly;
        std::string writtenByTheWriter;
        bool failed;
    };
    const Case cases[] = {
        {"taken whole", 100, "a\r\nb\r\n", "c\r\n", false},
        {"taken in part", 2, "a\r", "\nb\r\nc\r\n", false},
        {"no room", 0, "", "a\r\nb\r\nc\r\n", false},
        {"failing", -1, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::string direct;
        int failures = 0;
        OutputQueue queue(
            out, [&failures] { ++failures; }, 10, 100,
            [&](const char* data, std::size_t length) -> long {
                if (c.takes < 0) return -1;
                std::size_t taken = std::min(length, static_cast<std::size_t>(c.takes));
                direct.append(data, taken);
                return static_cast<long>(taken);
            });
        // The second argument offers the text to the direct send. In the failing case both puts
        // are refused and the failure is counted once.
        EXPECT_EQ(queue.put("a\r\n", true), !c.failed);
        EXPECT_EQ(queue.put("b\r\n", true), !c.failed);
        // Not handed over for a direct send: it waits for the writer.
        if (!c.failed) {
            EXPECT_TRUE(queue.put("c\r\n"));
        }
        queue.close();
        queue.run();
        EXPECT_EQ(direct, c.sentDirectly);
        EXPECT_EQ(out.str(), c.writtenByTheWriter);
        EXPECT_EQ(failures, c.failed ? 1 : 0);
        EXPECT_EQ(queue.hasFailed(), c.failed);
    }
}

// A stream that takes nothing.
class BrokenBuffer : public std::streambuf {
protected:
    // Both overrides report that nothing was taken, so the stream's writes fail.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(OutputQueueTest, FailedWriteEndsTheWriterAndDropsWhatIsQueued) {
    BrokenBuffer broken;
    std::ostream out(&broken);
    int failures = 0;
    OutputQueue queue(
        out, [&failures] { ++failures; }, 10, 100);
    EXPECT_TRUE(queue.put("first\r\n"));
    EXPECT_TRUE(queue.put("second\r\n"));
    // Not closed: the failure alone ends the writer.
    queue.run();
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(queue.hasFailed());
    EXPECT_FALSE(queue.put("third\r\n"));
}

// A direct send that records each call and takes at most a given number of bytes; below 0 it fails.
struct RecordingSend {
    long takes = 1000;
    std::vector<std::string> sends;

    // The lambda captures this, so the RecordingSend must outlive any queue that holds the
    // function, as it does below.
    OutputQueue::DirectSend function() {
        return [this](const char* data, std::size_t length) -> long {
            if (takes < 0) return -1;
            std::size_t taken = std::min(length, static_cast<std::size_t>(takes));
            sends.emplace_back(data, taken);
            return static_cast<long>(taken);
        };
    }
};

// The two held lines go out in one send. Example, "taken in part": the 6-byte send takes 3, so
// "a\r\n" is recorded and "b\r\n" waits for the writer ahead of "c\r\n".
TEST(OutputQueueTest, LinesQueuedForAFlushGoOutTogetherWithOneSendAndOnlyTheRestWaitsForTheWriter) {
    struct Case {
        const char* name;
        long takes;
        std::vector<std::string> sends;
        std::string writtenByTheWriter;
        bool failed;
    };
    const Case cases[] = {
        {"taken whole", 100, {"a\r\nb\r\n"}, "c\r\n", false},
        {"taken in part", 3, {"a\r\n"}, "b\r\nc\r\n", false},
        {"no room", 0, {""}, "a\r\nb\r\nc\r\n", false},
        {"failing", -1, {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        RecordingSend send;
        send.takes = c.takes;
        int failures = 0;
        OutputQueue queue(
            out, [&failures] { ++failures; }, 10, 100, send.function());
        ASSERT_TRUE(queue.putForFlush("a\r\n"));
        ASSERT_TRUE(queue.putForFlush("b\r\n"));
        // Nothing goes out before the flush.
        EXPECT_TRUE(send.sends.empty());
        // Sends everything held by putForFlush in a single call to the direct send.
        queue.flush();
        // Handed over after the flush: behind the rest, in order.
        EXPECT_EQ(queue.put("c\r\n"), !c.failed);
        queue.close();
        queue.run();
        EXPECT_EQ(send.sends, c.sends);
        EXPECT_EQ(out.str(), c.writtenByTheWriter);
        EXPECT_EQ(failures, c.failed ? 1 : 0);
    }
}

// First part: bounds of 2 lines and no direct send. The two held lines still count after flush, so
// a third overflows and everything is dropped.
TEST(OutputQueueTest, LinesQueuedForAFlushCountAgainstTheBoundsAndAFlushWithoutDirectSendWakesTheWriter) {
    std::ostringstream out;
    int failures = 0;
    OutputQueue queue(
        out, [&failures] { ++failures; }, 2, 100);
    EXPECT_TRUE(queue.putForFlush("a\r\n"));
    EXPECT_TRUE(queue.putForFlush("b\r\n"));
    queue.flush();
    EXPECT_FALSE(queue.putForFlush("c\r\n"));
    EXPECT_EQ(failures, 1);
    queue.close();
    queue.run();
    EXPECT_EQ(out.str(), "");

    std::ostringstream written;
    OutputQueue unbounded(written, [] {});
    EXPECT_TRUE(unbounded.putForFlush("a\r\n"));
    // Second part: the writer starts with a held line and no direct send, so it is expected to
    // write only after flush wakes it.
    std::thread writer([&unbounded] { unbounded.run(); });
    unbounded.flush();
    unbounded.close();
    writer.join();
    EXPECT_EQ(written.str(), "a\r\n");
}

// FanOutBatch::current returns the outermost batch alive on this thread. Inner batches don't
// replace it and don't send at their end.
TEST(OutputQueueTest, AFanOutBatchSendsEachQueueOnceAtItsEndAndAnInnerBatchLeavesThatToTheOuter) {
    std::ostringstream firstOut, secondOut;
    RecordingSend firstSend, secondSend;
    vorn::Pointer<OutputQueue> first =
        vorn::DynamicPointer<OutputQueue>(new OutputQueue(firstOut, [] {}, 10, 100, firstSend.function()));
    vorn::Pointer<OutputQueue> second =
        vorn::DynamicPointer<OutputQueue>(new OutputQueue(secondOut, [] {}, 10, 100, secondSend.function()));
    EXPECT_EQ(FanOutBatch::current(), nullptr);
    {
        FanOutBatch batch;
        EXPECT_EQ(FanOutBatch::current(), &batch);
        for (const char* line : {"1\r\n", "2\r\n"}) {
            FanOutBatch inner;
            EXPECT_EQ(FanOutBatch::current(), &batch);
            for (const vorn::Pointer<OutputQueue>& queue : {first, second}) {
                ASSERT_TRUE(queue->putForFlush(line));
                // Each queue is added once per line, twice in all, yet it is expected to be sent
                // only once.
                FanOutBatch::current()->add(queue);
            }
        }
        EXPECT_TRUE(firstSend.sends.empty());
        EXPECT_TRUE(secondSend.sends.empty());
    }
    EXPECT_EQ(FanOutBatch::current(), nullptr);
    // At the outer batch's end each queue sends both lines in one call, and nothing remains for
    // its writer.
    EXPECT_EQ(firstSend.sends, std::vector<std::string>{"1\r\n2\r\n"});
    EXPECT_EQ(secondSend.sends, std::vector<std::string>{"1\r\n2\r\n"});
    for (const vorn::Pointer<OutputQueue>& queue : {first, second}) {
        queue->close();
        queue->run();
    }
    EXPECT_EQ(firstOut.str(), "");
}

} // namespace

#include "vorn/platform/VirtualPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/ForkedProgram.h"
#include "tests/support/TempDirectory.h"
#include "vorn/platform/DeviceEnvironment.h"
#include "vorn/platform/SerialClient.h"

namespace {

namespace fs = std::filesystem;
using service_test::ForkedProgram;
using vorn::platform::SerialClient;
using vorn::platform::VirtualPort;

// Only a safety net: every wait ends on its condition long before.
constexpr auto SAFETY = std::chrono::seconds(30);

// A variable of the environment, put back as it was when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* variable) : name(variable) {
        const char* value = std::getenv(variable);
        present = value != nullptr;
        saved = present ? value : "";
    }
    ~SavedVariable() {
        if (present) {
            vorn::platform::setEnvironmentVariable(name, saved);
        } else {
            vorn::platform::removeEnvironmentVariable(name);
        }
    }
    void set(const std::string& value) { vorn::platform::setEnvironmentVariable(name, value); }
    void remove() { vorn::platform::removeEnvironmentVariable(name); }

private:
    std::string name;
    std::string saved;
    bool present;
};

// The pseudo-terminal slave the link at path points to, or "" when there is no link.
std::string linkTarget(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        return "";
    }
    return fs::read_symlink(path, error).string();
}

int descriptorCount() {
    int count = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

// Every test finds its port in a directory of its own: parallel runs never meet.
class VirtualPortTest : public ::testing::Test {
protected:
    void SetUp() override { port.set((directory / "ttyTest").string()); }

    service_test::TempDirectory own;
    const fs::path directory{own.getPath()};
    SavedVariable port{"VANDREL_PORT"};
    SavedVariable runtime{"XDG_RUNTIME_DIR"};
    SavedVariable temporary{"TMPDIR"};
};

TEST_F(VirtualPortTest, PublishedWhereTheEnvironmentSaysAndRemovedAtClose) {
    fs::create_directory(directory / "run");
    fs::create_directory(directory / "tmp");
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* port;    // VANDREL_PORT, nullptr: unset
        const char* runtime; // XDG_RUNTIME_DIR below the test directory, nullptr: unset
        std::string expected;
    };
    const Case cases[] = {
        {"ttyOwn", "run", "ttyOwn"},
        {"", "run", "run/vandrel/ttyVandrel0"},
        {nullptr, "run", "run/vandrel/ttyVandrel0"},
        {nullptr, nullptr, "tmp/vandrel-" + uid + "/ttyVandrel0"},
        {nullptr, "missing", "tmp/vandrel-" + uid + "/ttyVandrel0"},
        {nullptr, "", "tmp/vandrel-" + uid + "/ttyVandrel0"},
    };
    temporary.set((directory / "tmp").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.port == nullptr) {
            port.remove();
        } else {
            port.set(*c.port == '\0' ? "" : (directory / c.port).string());
        }
        if (c.runtime == nullptr) {
            runtime.remove();
        } else {
            runtime.set(*c.runtime == '\0' ? "" : (directory / c.runtime).string());
        }
        fs::path expected = directory / c.expected;

        VirtualPort virtualPort;
        ASSERT_EQ(virtualPort.open(), 0);
        EXPECT_EQ(virtualPort.getPath(), expected.string());
        EXPECT_EQ(linkTarget(expected).rfind("/dev/pts/", 0), 0u);
        if (c.port == nullptr || *c.port == '\0') {
            struct stat status;
            ASSERT_EQ(::stat(expected.parent_path().c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u);
        }
        SerialClient client;
        EXPECT_EQ(client.open(expected.string()), 0);
        client.close();

        virtualPort.close();
        EXPECT_FALSE(fs::exists(fs::symlink_status(expected)));
        EXPECT_EQ(virtualPort.getPath(), "");
    }
}

TEST_F(VirtualPortTest, LinkLeftByAKilledRunIsReplacedAnythingElseIsNot) {
    fs::path path = directory / "ttyTest";
    fs::create_symlink("/dev/pts/999999", path);
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    EXPECT_NE(linkTarget(path), "/dev/pts/999999");
    EXPECT_EQ(linkTarget(path).rfind("/dev/pts/", 0), 0u);
    virtualPort.close();

    // A file of the user's at the path stays as it is.
    std::ofstream(path) << "layout";
    EXPECT_EQ(virtualPort.open(), EEXIST);
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "layout");
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "ttyTest" || name == "ttyTest.lock") << name;
    }
}

TEST_F(VirtualPortTest, CloseLeavesALinkThatIsNoLongerItsOwn) {
    fs::path path = directory / "ttyTest";
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    fs::remove(path);
    fs::create_symlink("/dev/null", path);
    virtualPort.close();
    EXPECT_EQ(linkTarget(path), "/dev/null");
}

TEST_F(VirtualPortTest, LockFileIsNeverALink) {
    fs::path elsewhere = directory / "elsewhere";
    fs::create_symlink(elsewhere, directory / "ttyTest.lock");
    VirtualPort virtualPort;
    EXPECT_EQ(virtualPort.open(), ELOOP);
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory / "ttyTest")));
}

TEST_F(VirtualPortTest, DefaultDirectoryMustBeTheUsersAlone) {
    port.remove();
    runtime.set(directory.string());
    struct Case {
        const char* name;
        int expected;
    };
    // Made by the test: others may write to it, or it is a link to somewhere else.
    fs::create_directory(directory / "elsewhere");
    for (const Case& c : {Case{"open to all", EACCES}, Case{"link", ENOTDIR}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory / "vandrel");
        if (c.expected == EACCES) {
            fs::create_directory(directory / "vandrel");
            fs::permissions(directory / "vandrel", fs::perms::all);
        } else {
            fs::create_directory_symlink(directory / "elsewhere", directory / "vandrel");
        }
        VirtualPort virtualPort;
        EXPECT_EQ(virtualPort.open(), c.expected);
        EXPECT_FALSE(fs::exists(fs::symlink_status(directory / "vandrel" / "ttyVandrel0")));
        EXPECT_TRUE(fs::is_empty(directory / "elsewhere"));
    }
}

TEST_F(VirtualPortTest, OneInstancePerPath) {
    fs::path path = directory / "ttyTest";
    VirtualPort first;
    ASSERT_EQ(first.open(), 0);
    std::string target = linkTarget(path);

    VirtualPort second;
    EXPECT_EQ(second.open(), EBUSY);
    EXPECT_EQ(linkTarget(path), target);

    first.close();
    EXPECT_EQ(second.open(), 0);
    EXPECT_EQ(linkTarget(path).rfind("/dev/pts/", 0), 0u);
}

TEST_F(VirtualPortTest, PathMustFitIntoAReply) {
    std::string prefix = (directory / "").string();
    std::string fits = prefix + std::string(VirtualPort::maxPathLength - prefix.size(), 'p');
    port.set(fits);
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    EXPECT_EQ(virtualPort.getPath().size(), 127u);
    virtualPort.close();
    std::vector<fs::path> left{fs::directory_iterator(directory), fs::directory_iterator()};
    ASSERT_EQ(left, std::vector<fs::path>{fits + ".lock"});

    port.set(prefix + std::string(200 - prefix.size(), 'p'));
    EXPECT_EQ(virtualPort.open(), ENAMETOOLONG);
    port.set(fits + "q");
    EXPECT_EQ(virtualPort.open(), ENAMETOOLONG);
    // Nothing published, no lock file made.
    std::vector<fs::path> now{fs::directory_iterator(directory), fs::directory_iterator()};
    EXPECT_EQ(now, left);
}

TEST_F(VirtualPortTest, WorksInAStickyDirectoryOpenToAll) {
    fs::path sticky = directory / "shared";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    port.set((sticky / "ttyShared").string());
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    SerialClient client;
    EXPECT_EQ(client.open((sticky / "ttyShared").string()), 0);
    client.close();
    virtualPort.close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(sticky / "ttyShared")));
}

// What the port hands out, read as the link reads it: bytes on one thread, transitions on another, both
// waiting all the time. The stream is put together again by the positions the port tells.
class PortStream {
public:
    explicit PortStream(VirtualPort& streamPort) : port(streamPort) {
        watcher = std::thread([this] {
            uint32_t mask;
            uint64_t bytesBefore;
            while (port.waitTransition(mask, bytesBefore) == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                transitions.push_back(Transition{mask, bytesBefore});
                changed.notify_all();
            }
        });
    }
    // Ends with the port's close.
    ~PortStream() {
        port.close();
        if (reader.joinable()) {
            reader.join();
        }
        watcher.join();
    }
    PortStream(const PortStream&) = delete;
    PortStream& operator=(const PortStream&) = delete;

    // Bytes are read from now on (until then they wait in the port).
    void startReading() {
        reader = std::thread([this] {
            char buffer[128];
            size_t count;
            uint64_t session;
            while (port.read(buffer, sizeof buffer, count, session) == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                chunks.push_back(Chunk{bytes.size(), session});
                bytes.append(buffer, count);
                changed.notify_all();
            }
        });
    }

    // The stream so far: '{' a session's opening, '}' its closing, the bytes where they came.
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string result;
        size_t at = 0;
        for (const Transition& transition : transitions) {
            size_t until = std::min<size_t>(transition.bytesBefore, bytes.size());
            result +=
                bytes.substr(at, until - at) + (transition.mask == VirtualPort::CLIENT_OPENED ? "{" : "}");
            at = until;
        }
        return result + bytes.substr(at);
    }

    // Every chunk names the transitions before it, none spans one, and openings and closings take
    // turns; the text says where not.
    std::string disorder() {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < transitions.size(); ++i) {
            uint32_t expected = i % 2 == 0 ? VirtualPort::CLIENT_OPENED : VirtualPort::CLIENT_CLOSED;
            if (transitions[i].mask != expected ||
                (i > 0 && transitions[i].bytesBefore < transitions[i - 1].bytesBefore)) {
                return "transition " + std::to_string(i);
            }
        }
        for (size_t i = 0; i < chunks.size(); ++i) {
            size_t end = i + 1 < chunks.size() ? chunks[i + 1].start : bytes.size();
            uint64_t before = 0;
            for (const Transition& transition : transitions) {
                if (transition.bytesBefore <= chunks[i].start) {
                    ++before;
                } else if (transition.bytesBefore < end) {
                    return "chunk at " + std::to_string(chunks[i].start) + " spans a transition";
                }
            }
            if (before != chunks[i].session) {
                return "chunk at " + std::to_string(chunks[i].start) + " names session " +
                       std::to_string(chunks[i].session) + ", not " + std::to_string(before);
            }
        }
        return "";
    }

    // Wait until so many transitions or bytes came; false after the safety time-out.
    bool awaitTransitions(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, SAFETY, [&] { return transitions.size() >= count; });
    }
    bool awaitBytes(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, SAFETY, [&] { return bytes.size() >= count; });
    }
    // Until a session has ended after the first count bytes of the stream and none has begun since;
    // false after the safety time-out.
    bool awaitSessionsEnded(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, SAFETY, [&] {
            return bytes.size() >= count && !transitions.empty() && transitions.size() % 2 == 0 &&
                   transitions.back().bytesBefore >= count;
        });
    }
    // Until a closing came after the first count bytes, whether they have been read or not.
    bool awaitClosingAfter(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, SAFETY, [&] {
            return transitions.size() % 2 == 0 && !transitions.empty() &&
                   transitions.back().bytesBefore >= count;
        });
    }
    size_t transitionCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return transitions.size();
    }
    size_t byteCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }
    // The session of the bytes read last: what an answer to them is written for.
    uint64_t lastSession() {
        std::lock_guard<std::mutex> lock(mutex);
        return chunks.empty() ? 0 : chunks.back().session;
    }

private:
    struct Transition {
        uint32_t mask;
        uint64_t bytesBefore;
    };
    struct Chunk {
        size_t start;
        uint64_t session;
    };

    VirtualPort& port;
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    std::vector<Chunk> chunks;
    std::vector<Transition> transitions;
    std::thread reader;
    std::thread watcher;
};

// Runs of one character written short ("{k*73728}"), so that a failure stays readable.
std::string runs(const std::string& text) {
    std::string result;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_not_of(text[at], at);
        end = end == std::string::npos ? text.size() : end;
        result += end - at > 3 ? std::string(1, text[at]) + "*" + std::to_string(end - at)
                               : text.substr(at, end - at);
        at = end;
    }
    return result;
}

// The port and its stream, read as the link reads them.
class SessionTest : public VirtualPortTest {
protected:
    void SetUp() override {
        VirtualPortTest::SetUp();
        ASSERT_EQ(virtualPort.open(), 0);
        path = virtualPort.getPath();
        stream.reset(new PortStream(virtualPort));
        stream->startReading();
    }
    void TearDown() override { stream.reset(); }

    int32_t clients() {
        int32_t count = -1;
        EXPECT_EQ(virtualPort.getOpenCount(count), 0);
        return count;
    }

    // An answer to the bytes read last.
    int answer(const std::string& text, uint32_t timeoutMs = 10000) {
        return virtualPort.write(text.data(), text.size(), timeoutMs, stream->lastSession());
    }

    VirtualPort virtualPort;
    std::string path;
    std::unique_ptr<PortStream> stream;
};

// Programs come and go in every way they do: each is a session of its own, its opening, its bytes and its
// closing, in this order; also when it opened, wrote and closed before the port looked.
TEST_F(SessionTest, EachProgramIsASessionOfItsOwnInOrder) {
    std::string expected;
    size_t total = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string bytes = "R" + std::to_string(round);
        switch (round % 4) {
        case 0: {
            SerialClient program;
            ASSERT_EQ(program.open(path), 0);
            ASSERT_EQ(program.write(bytes), 0);
            break;
        }
        case 1: {
            SerialClient program;
            ASSERT_EQ(program.open(path), 0);
            ASSERT_EQ(program.write(bytes), 0);
            ASSERT_EQ(program.hangUpAndClose(), 0);
            break;
        }
        default: {
            // Two handles; killed, or closing both.
            ForkedProgram program(path, 2, 0, bytes);
            ASSERT_TRUE(program.ready());
            ASSERT_TRUE(program.end(round % 4 == 2));
        }
        }
        expected += "{" + bytes + "}";
        total += bytes.size();
        ASSERT_TRUE(stream->awaitSessionsEnded(total));
        ASSERT_EQ(stream->text(), expected);
    }
    EXPECT_EQ(stream->disorder(), "");
}

// A port monitor, a second program that checks whether the port is free: whatever they do while one
// program holds the port, the holder's session goes on and is answered.
TEST_F(SessionTest, ProgramsBesideAHolderMakeNoTransition) {
    SerialClient holder;
    ASSERT_EQ(holder.open(path), 0);
    // The holder's opening is taken on a thread of its own: the text compared below has it only once it
    // has come.
    ASSERT_TRUE(stream->awaitTransitions(1));
    std::string expected = "{";
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int handles = 1 + round % 3;
        const int apartMs = (round / 3) % 2 == 0 ? 0 : 2;
        {
            ForkedProgram other(path, handles, apartMs, "");
            ASSERT_TRUE(other.ready());
            ASSERT_TRUE(other.end((round / 6) % 2 == 1));
        }
        // Whatever the other program made the port report comes before these bytes.
        const std::string bytes = "h" + std::to_string(round) + ";";
        ASSERT_EQ(holder.write(bytes), 0);
        expected += bytes;
        ASSERT_TRUE(stream->awaitBytes(expected.size() - 1));
        ASSERT_EQ(stream->text(), expected);
        ASSERT_EQ(answer("a" + std::to_string(round)), 0);
        std::string received;
        ASSERT_EQ(holder.read(received, 1 + std::to_string(round).size(), 10000), 0);
        ASSERT_EQ(received, "a" + std::to_string(round));
    }
    EXPECT_EQ(clients(), 1);
    holder.close();
    ASSERT_TRUE(stream->awaitTransitions(2));
    EXPECT_EQ(stream->text(), expected + "}");
    EXPECT_EQ(stream->disorder(), "");
}

// The one thing a pseudo-terminal cannot tell: a program that opens the port before the port has read
// up to the hang-up of the one before joins its session. The port reads at once, also while nobody takes
// the bytes (here the reader waits until the end, as an emulation busy with a slow request), so a
// program that opens 5 ms after the last one left has a session of its own. Measured: never in
// thousands of tries on an idle machine; on a machine loaded beyond its processors about 1 in 100, where
// the port's thread waits that long for a processor, and 22 in 300 under the thread sanitizer beside a
// build. A port that waited for its reader, or looked only now and then, would join nearly all: more than
// a quarter is that fault, fewer is the load.
TEST_F(VirtualPortTest, ProgramOpeningSoonAfterTheLastLeftHasASessionOfItsOwn) {
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    const std::string path = virtualPort.getPath();
    PortStream stream(virtualPort);
    constexpr int tries = 300;
    size_t total = 0;
    std::string all;
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::string last = "L" + std::to_string(attempt) + ";";
        const std::string next = "N" + std::to_string(attempt) + ";";
        {
            SerialClient program;
            ASSERT_EQ(program.open(path), 0);
            ASSERT_EQ(program.write(last), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            SerialClient program;
            ASSERT_EQ(program.open(path), 0);
            ASSERT_EQ(program.write(next), 0);
        }
        total += last.size() + next.size();
        ASSERT_TRUE(stream.awaitClosingAfter(total));
        all += last + next;
    }
    stream.startReading();
    ASSERT_TRUE(stream.awaitSessionsEnded(total));
    const std::string text = stream.text();
    int joined = 0;
    size_t at = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const std::string last = "L" + std::to_string(attempt) + ";";
        const std::string next = "N" + std::to_string(attempt) + ";";
        if (text.compare(at, last.size() + next.size() + 4, "{" + last + "}{" + next + "}") == 0) {
            at += last.size() + next.size() + 4;
        } else if (text.compare(at, last.size() + next.size() + 2, "{" + last + next + "}") == 0) {
            at += last.size() + next.size() + 2;
            ++joined;
        } else {
            FAIL() << "attempt " << attempt << ": " << text.substr(at, 40);
        }
    }
    EXPECT_EQ(at, text.size());
    EXPECT_EQ(stream.disorder(), "");
    ::testing::Test::RecordProperty("joined", joined);
    EXPECT_LE(joined, tries / 4) << joined << " of " << tries << " programs joined the session before theirs";
}

// The answers of a program that has gone, read or not, written before or after it went, never reach the
// next program; an answer that waits for room gives up as soon as the program has gone.
TEST_F(SessionTest, AnswersOfAProgramThatHasGoneReachNoOne) {
    size_t total = 0;
    for (int round = 0; round < 80; ++round) {
        const bool killed = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (killed ? " killed" : " closed"));
        ForkedProgram gone(path, 1, 0, "q");
        ASSERT_TRUE(gone.ready());
        total += 1;
        ASSERT_TRUE(stream->awaitBytes(total));
        const uint64_t session = stream->lastSession();
        // More than the pseudo-terminal holds: the last write waits for room until the program goes.
        const std::string answers(64 * 1024, 'a');
        int result = -1;
        std::thread answering(
            [&] { result = virtualPort.write(answers.data(), answers.size(), 60000, session); });
        ASSERT_TRUE(gone.end(killed));
        answering.join();
        EXPECT_EQ(result, 0);
        ASSERT_TRUE(stream->awaitSessionsEnded(total));

        SerialClient next;
        ASSERT_EQ(next.open(path, true), 0);
        // Too late for the program that has gone.
        EXPECT_EQ(virtualPort.write("late", 4, 10000, session), 0);
        ASSERT_EQ(next.write("w"), 0);
        total += 1;
        ASSERT_TRUE(stream->awaitBytes(total));
        ASSERT_NE(stream->lastSession(), session);
        ASSERT_EQ(answer("ok"), 0);
        std::string received;
        ASSERT_EQ(next.read(received, 2, 10000), 0);
        ASSERT_EQ(received, "ok");
        int waiting = -1;
        ASSERT_EQ(next.available(waiting), 0);
        EXPECT_EQ(waiting, 0);
        next.close();
        ASSERT_TRUE(stream->awaitSessionsEnded(total));
    }
    EXPECT_EQ(stream->disorder(), "");
}

// Nobody takes the bytes: the port stops taking them at its limit and a program's writes wait, as on a
// real line, but the end of each session is still found after its last byte.
TEST_F(VirtualPortTest, FullQueueStillEndsEachSessionAfterItsLastByte) {
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    PortStream stream(virtualPort);
    // Beyond the limit: the rest waits in the pseudo-terminal until the program is killed.
    const std::string killedBytes(VirtualPort::queueLimit + 1024, 'k');
    {
        ForkedProgram killed(virtualPort.getPath(), 1, 0, killedBytes);
        ASSERT_TRUE(killed.ready());
        ASSERT_TRUE(killed.end(true));
    }
    // Read up to its end, though nobody takes the bytes.
    ASSERT_TRUE(stream.awaitTransitions(2));
    SerialClient program;
    ASSERT_EQ(program.open(virtualPort.getPath(), true), 0);
    size_t written = 0;
    const std::string block(1024, 'c');
    for (;;) {
        ssize_t n = ::write(program.getDescriptor(), block.data(), block.size());
        if (n > 0) {
            written += static_cast<size_t>(n);
            ASSERT_LT(written, VirtualPort::queueLimit) << "the port takes bytes past its limit";
            continue;
        }
        ASSERT_EQ(errno, EAGAIN);
        pollfd item{program.getDescriptor(), POLLOUT, 0};
        if (::poll(&item, 1, 300) == 0) {
            break;
        }
    }
    program.close();
    stream.startReading();
    ASSERT_TRUE(stream.awaitSessionsEnded(killedBytes.size() + written));
    EXPECT_EQ(runs(stream.text()), runs("{" + killedBytes + "}{" + std::string(written, 'c') + "}"));
    EXPECT_EQ(stream.disorder(), "");
}

// What a program leaves on the line (cooked mode, another speed, a hang-up, suspended output, exclusive
// use) is gone for the next one; the answers it did not read too.
std::string lineGivenBack(VirtualPort& virtualPort, PortStream& stream) {
    struct Case {
        const char* name;
        SerialClient::Settings settings;
        bool exclusive;
        bool suspended;
        bool hangUp;
    };
    const Case cases[] = {
        {"cooked at 2400", SerialClient::COOKED, false, false, false},
        {"a hang-up", SerialClient::TYPICAL, false, false, true},
        {"suspended output", SerialClient::UNCHANGED, false, true, false},
        {"exclusive use", SerialClient::UNCHANGED, true, false, false},
        {"all of them", SerialClient::COOKED, true, true, true},
    };
    const std::string path = virtualPort.getPath();
    size_t total = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            const std::string where = std::string(c.name) + " in round " + std::to_string(round) + ": ";
            SerialClient first;
            if (first.open(path) != 0 || first.write("f") != 0) {
                return where + "the first program cannot use the port";
            }
            total += 1;
            if (!stream.awaitBytes(total) ||
                virtualPort.write("unread", 6, 10000, stream.lastSession()) != 0) {
                return where + "no answer for the first program";
            }
            // Arrived before the line changes: in cooked mode it would be echoed.
            int arrived = 0;
            for (auto end = std::chrono::steady_clock::now() + SAFETY;
                 arrived < 6 && std::chrono::steady_clock::now() < end;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                first.available(arrived);
            }
            if (arrived != 6 || first.configure(c.settings, 2400) != 0 ||
                (c.exclusive && first.takeExclusive() != 0) ||
                (c.suspended && first.flow(SerialClient::SUSPEND_OUTPUT) != 0)) {
                return where + "the first program cannot change the line";
            }
            if (c.hangUp) {
                if (first.hangUpAndClose() != 0) {
                    return where + "no hang-up";
                }
            } else {
                first.close();
            }
            if (!stream.awaitSessionsEnded(total)) {
                return where + "no end of session";
            }
            SerialClient next;
            if (int error = next.open(path, true)) {
                return where + "the next program cannot open the port: " + std::strerror(error);
            }
            SerialClient::LineState state{};
            bool exclusive = true;
            int waiting = -1;
            if (next.getLineState(state) != 0 || !state.raw || state.baud != 38400 ||
                next.isExclusive(exclusive) != 0 || exclusive || next.available(waiting) != 0 ||
                waiting != 0) {
                return where + "the next program finds the line changed";
            }
            // A suspended line would keep the byte.
            if (::write(next.getDescriptor(), "n", 1) != 1 || !stream.awaitBytes(total + 1)) {
                return where + "the next program is not heard";
            }
            total += 1;
            std::string received;
            if (virtualPort.write("ok", 2, 10000, stream.lastSession()) != 0 ||
                next.read(received, 2, 10000) != 0 || received != "ok") {
                return where + "the next program is answered \"" + received + "\"";
            }
            next.close();
            if (!stream.awaitSessionsEnded(total)) {
                return where + "no end of the next session";
            }
        }
    }
    std::string expected;
    for (size_t i = 0; i < total / 2; ++i) {
        expected += "{f}{n}";
    }
    if (stream.text() != expected || !stream.disorder().empty()) {
        return "the stream is " + stream.text() + " " + stream.disorder();
    }
    return "";
}

TEST_F(SessionTest, NextProgramFindsTheLineAsItWasMade) {
    EXPECT_EQ(lineGivenBack(virtualPort, *stream), "");
}

// Without privilege, exclusive use left on a slave cannot be lifted at all (the next program could not
// open it): the port moves to a new pseudo-terminal. Run as the unprivileged user nobody in a process of its
// own when the tests run as root.
TEST_F(VirtualPortTest, WithoutPrivilegeTheNextProgramFindsTheLineAsItWasMade) {
    auto run = [this]() -> std::string {
        VirtualPort virtualPort;
        if (int error = virtualPort.open()) {
            return std::string("open: ") + std::strerror(error);
        }
        PortStream stream(virtualPort);
        stream.startReading();
        return lineGivenBack(virtualPort, stream);
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(run(), "");
        return;
    }
    const uid_t nobody = 65534;
    ASSERT_EQ(::chown(directory.c_str(), nobody, nobody), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string failure = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0
                                  ? run()
                                  : "no unprivileged user";
        ssize_t n = ::write(report[1], failure.data(), failure.size());
        ::_exit(n == static_cast<ssize_t>(failure.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string failure;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        failure.append(buffer, static_cast<size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failure, "");
}

TEST_F(SessionTest, CountsTheHandlesThatHoldThePort) {
    SerialClient first;
    SerialClient second;
    ASSERT_EQ(first.open(path), 0);
    ASSERT_EQ(second.open(path), 0);
    EXPECT_EQ(clients(), 2);
    first.close();
    EXPECT_EQ(clients(), 1);
    second.close();
    ASSERT_TRUE(stream->awaitSessionsEnded(0));
    EXPECT_EQ(clients(), 0);
}

// A handle is an open description: copies of one descriptor, in this process or a child, are one.
TEST_F(SessionTest, CopiesOfOneHandleCountOnce) {
    SerialClient program;
    ASSERT_EQ(program.open(path), 0);
    int copy = ::dup(program.getDescriptor());
    ASSERT_GE(copy, 0);
    EXPECT_EQ(clients(), 1);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the inherited handles until the test closes the pipe.
        char byte;
        ::close(pipeEnds[1]);
        while (::read(pipeEnds[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(pipeEnds[0]);
    EXPECT_EQ(clients(), 1);
    program.close();
    ::close(copy);
    // The child's copy still holds the port.
    EXPECT_EQ(clients(), 1);
    ::close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(clients(), 0);
    // The closing is taken on a thread of its own once the port has read up to it.
    ASSERT_TRUE(stream->awaitTransitions(2));
    EXPECT_EQ(stream->text(), "{}");
}

TEST_F(VirtualPortTest, CloseWakesEveryWaitingCallAndLeavesNoDescriptor) {
    int before = descriptorCount();
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    std::vector<uint32_t> masks;
    uint64_t session = 0;
    int readResult = 0;
    int eventResult = 0;
    int writeResult = 0;
    // Both go on waiting after their first result, as the link's readers do.
    std::thread reader([&] {
        char buffer[128];
        size_t count;
        uint64_t chunkSession;
        int result;
        while ((result = virtualPort.read(buffer, sizeof buffer, count, chunkSession)) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            received.append(buffer, count);
            session = chunkSession;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        readResult = result;
    });
    std::thread watcher([&] {
        uint32_t mask;
        uint64_t bytesBefore;
        int result;
        while ((result = virtualPort.waitTransition(mask, bytesBefore)) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            masks.push_back(mask);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        eventResult = result;
    });
    // The program never reads: the answers wait for room.
    SerialClient client;
    ASSERT_EQ(client.open(virtualPort.getPath()), 0);
    ASSERT_EQ(client.write("a"), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, SAFETY, [&] { return received == "a" && !masks.empty(); }));
    }
    std::thread writer([&] {
        const std::string answers(256 * 1024, 'x');
        writeResult = virtualPort.write(answers.data(), answers.size(), 60000, session);
    });
    virtualPort.close();
    reader.join();
    watcher.join();
    writer.join();
    client.close();
    EXPECT_EQ(readResult, ECANCELED);
    EXPECT_EQ(eventResult, ECANCELED);
    EXPECT_EQ(writeResult, ECANCELED);
    EXPECT_EQ(masks, std::vector<uint32_t>{VirtualPort::CLIENT_OPENED});
    EXPECT_EQ(descriptorCount(), before);

    char buffer[4];
    size_t count;
    uint32_t mask;
    uint64_t position;
    int32_t clients;
    EXPECT_EQ(virtualPort.read(buffer, sizeof buffer, count, position), ECANCELED);
    EXPECT_EQ(virtualPort.write("x", 1, 10, position), ECANCELED);
    EXPECT_EQ(virtualPort.waitTransition(mask, position, 0), ECANCELED);
    EXPECT_EQ(virtualPort.getOpenCount(clients), ECANCELED);
    virtualPort.close();
}

} // namespace

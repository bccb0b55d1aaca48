#include "vorn/platform/VirtualPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/TempDirectory.h"
#include "vorn/platform/DeviceEnvironment.h"
#include "vorn/platform/SerialClient.h"

namespace {

namespace fs = std::filesystem;
using vorn::platform::SerialClient;
using vorn::platform::VirtualPort;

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

// Every test finds its port in a directory of its own: parallel runs never meet.
class VirtualPortTest : public ::testing::Test {
protected:
    void SetUp() override { port.set((directory / "ttyTest").string()); }

    // The pseudo-terminal slave the link at path points to, or "" when there is no link.
    static std::string linkTarget(const fs::path& path) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            return "";
        }
        return fs::read_symlink(path, error).string();
    }

    static int descriptorCount() {
        int count = 0;
        for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
            ++count;
        }
        return count;
    }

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

// The port as control programs share it: several handles, opened and closed in any rhythm. Nothing
// reads the notifications between the steps of a case, so opens (or closes) that come together are
// merged by the kernel, as they are when programs come and go faster than the port looks.
class SharedPortTest : public VirtualPortTest {
protected:
    void SetUp() override {
        VirtualPortTest::SetUp();
        ASSERT_EQ(virtualPort.open(), 0);
    }

    int32_t clients() {
        int32_t count = -1;
        EXPECT_EQ(virtualPort.getOpenCount(count), 0);
        return count;
    }

    // The transitions of what has happened so far.
    std::vector<uint32_t> transitions() {
        std::vector<uint32_t> masks;
        uint32_t mask = 0;
        int result;
        while ((result = virtualPort.waitTransition(mask, 0)) == 0) {
            masks.push_back(mask);
        }
        EXPECT_EQ(result, ETIMEDOUT);
        return masks;
    }

    // An answer written now reaches the program.
    void expectAnswerReaches(SerialClient& program) {
        ASSERT_EQ(virtualPort.write("Ok\r", 3, 10000), 0);
        std::string received;
        ASSERT_EQ(program.read(received, 3, 10000), 0);
        EXPECT_EQ(received, "Ok\r");
    }

    VirtualPort virtualPort;
};

TEST_F(SharedPortTest, TwoHandlesOpenedTogetherOneCloses) {
    SerialClient first;
    SerialClient second;
    ASSERT_EQ(first.open(virtualPort.getPath()), 0);
    ASSERT_EQ(second.open(virtualPort.getPath()), 0);
    EXPECT_EQ(clients(), 2);
    first.close();
    EXPECT_EQ(clients(), 1);
    // The program that still holds the port is answered.
    expectAnswerReaches(second);
    EXPECT_EQ(transitions(), std::vector<uint32_t>{VirtualPort::CLIENT_OPENED});
    second.close();
    EXPECT_EQ(clients(), 0);
    EXPECT_EQ(transitions(), std::vector<uint32_t>{VirtualPort::CLIENT_CLOSED});
}

TEST_F(SharedPortTest, HandlesOpenedApartAndClosedAtOnce) {
    // Rounds of two and three handles, each counted as it comes; all close at once.
    for (int round = 0; round < 6; ++round) {
        const int handles = 2 + round % 2;
        SCOPED_TRACE("round " + std::to_string(round) + " with " + std::to_string(handles));
        std::vector<std::unique_ptr<SerialClient>> programs;
        for (int i = 0; i < handles; ++i) {
            programs.emplace_back(new SerialClient());
            ASSERT_EQ(programs.back()->open(virtualPort.getPath()), 0);
            EXPECT_EQ(clients(), i + 1);
        }
        expectAnswerReaches(*programs.back());
        for (auto& program : programs) {
            program->close();
        }
        EXPECT_EQ(clients(), 0);
        EXPECT_EQ(transitions(),
                  (std::vector<uint32_t>{VirtualPort::CLIENT_OPENED, VirtualPort::CLIENT_CLOSED}));
    }
    // A later program's session begins and ends as the only one.
    SerialClient later;
    ASSERT_EQ(later.open(virtualPort.getPath()), 0);
    EXPECT_EQ(clients(), 1);
    later.close();
    EXPECT_EQ(clients(), 0);
    EXPECT_EQ(transitions(), (std::vector<uint32_t>{VirtualPort::CLIENT_OPENED, VirtualPort::CLIENT_CLOSED}));
}

TEST_F(SharedPortTest, ProgramsThatCloseAndOpenAtOnceEndOneSessionAndBeginTheNext) {
    SerialClient first;
    SerialClient second;
    ASSERT_EQ(first.open(virtualPort.getPath()), 0);
    ASSERT_EQ(second.open(virtualPort.getPath()), 0);
    EXPECT_EQ(clients(), 2);
    first.close();
    second.close();
    SerialClient next;
    ASSERT_EQ(next.open(virtualPort.getPath()), 0);
    EXPECT_EQ(clients(), 1);
    EXPECT_EQ(transitions(), (std::vector<uint32_t>{VirtualPort::CLIENT_OPENED, VirtualPort::CLIENT_CLOSED,
                                                    VirtualPort::CLIENT_OPENED}));
    next.close();
    EXPECT_EQ(clients(), 0);
}

// A handle is an open description: copies of one descriptor, in this process or a child, are one.
TEST_F(SharedPortTest, CopiesOfOneHandleCountOnce) {
    SerialClient program;
    ASSERT_EQ(program.open(virtualPort.getPath()), 0);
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
}

TEST_F(VirtualPortTest, CloseWakesEveryWaitingCallAndLeavesNoDescriptor) {
    int before = descriptorCount();
    VirtualPort virtualPort;
    ASSERT_EQ(virtualPort.open(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    std::vector<uint32_t> masks;
    int readResult = 0;
    int eventResult = 0;
    // Both go on waiting after their first result, as the link's readers do.
    std::thread reader([&] {
        char buffer[128];
        size_t count;
        int result;
        while ((result = virtualPort.read(buffer, sizeof buffer, count)) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            received.append(buffer, count);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        readResult = result;
    });
    std::thread watcher([&] {
        uint32_t mask;
        int result;
        while ((result = virtualPort.waitTransition(mask)) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            masks.push_back(mask);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        eventResult = result;
    });
    {
        SerialClient client;
        ASSERT_EQ(client.open(virtualPort.getPath()), 0);
        ASSERT_EQ(client.write("a"), 0);
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return received == "a" && !masks.empty(); }));
    }
    virtualPort.close();
    reader.join();
    watcher.join();
    EXPECT_EQ(readResult, ECANCELED);
    EXPECT_EQ(eventResult, ECANCELED);
    EXPECT_EQ(masks.front(), VirtualPort::CLIENT_OPENED);
    EXPECT_EQ(descriptorCount(), before);

    char buffer[4];
    size_t count;
    int32_t clients;
    EXPECT_EQ(virtualPort.read(buffer, sizeof buffer, count), ECANCELED);
    EXPECT_EQ(virtualPort.write("x", 1, 10), ECANCELED);
    EXPECT_EQ(virtualPort.getOpenCount(clients), ECANCELED);
    virtualPort.close();
}

} // namespace

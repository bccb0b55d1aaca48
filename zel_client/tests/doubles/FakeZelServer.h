#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/net/ServerSocket.h"

// A scripted stand-in for ZelService on the loopback address, for the tests of the client library and
// of the programs that use it. It takes one connection after the other, logs every line it receives
// byte for byte (a carriage return stays, the line feed goes), answers each line as the script says,
// in order, and sends whatever a test gives it at any moment.
class FakeZelServer {
public:
    // Text sent as it is (a line needs its own "\r\n"), delay after the request line was received.
    // Replies go out in the order of their requests: one that waits holds back those behind it, as the
    // service's answers do.
    struct Reply {
        std::string text;
        std::chrono::milliseconds delay{0};
    };
    // The replies to one received line (without its line feed); none at all is allowed.
    using Script = std::function<std::vector<Reply>(const std::string& line)>;

    // Listens at once; without a script it answers nothing.
    explicit FakeZelServer(Script answers = Script());
    // Ends the connection and stops listening.
    ~FakeZelServer();

    FakeZelServer(const FakeZelServer&) = delete;
    FakeZelServer& operator=(const FakeZelServer&) = delete;

    uint32_t getPort() const { return port; }
    void setScript(Script script);
    // From now on each connection is served on a thread of its own, so that a client's further
    // connections are taken while one is open; send() and close() then go to the latest one.
    void serveConcurrently();

    // Writes the bytes to the current connection now, beside any reply that waits; false without one.
    bool send(const std::string& bytes);
    // Ends the current connection from this side and waits until it is over; replies that wait are
    // dropped. Nothing when there is none.
    void close();

    // Waits until count connections have been taken (in all); false after the time-out.
    bool awaitConnections(std::size_t count, std::chrono::milliseconds patience = defaultPatience);
    // Waits until count connections have ended (closed by the client or by close()).
    bool awaitEnds(std::size_t count, std::chrono::milliseconds patience = defaultPatience);
    // Waits until count lines have been received (in all).
    bool awaitLines(std::size_t count, std::chrono::milliseconds patience = defaultPatience);
    // Waits until count replies have been written (in all).
    bool awaitReplies(std::size_t count, std::chrono::milliseconds patience = defaultPatience);

    // The lines received so far, over all connections, in order.
    std::vector<std::string> getLines();
    // Those of one connection, counted from 1.
    std::vector<std::string> getLines(std::size_t connection);
    std::size_t getConnectionCount();
    // The connections taken that have not ended.
    std::size_t getLiveConnectionCount();
    std::size_t getReplyCount();

    // A ZEL answer line: "<Response Errors=\"0\" System=\"0\">" + content + "</Response>\r\n".
    static std::string response(const std::string& content);
    // A ZEL event line of system 1.
    static std::string event(const std::string& content);

    // ---- answers as the service gives them ----

    // A programming track: its number, whether it can find mfx decoders, its protocol ids ("M", "D",
    // "X").
    struct FakeTrack {
        uint32_t id;
        bool quenorFinder;
        std::vector<std::string> protocols;
    };
    // A function group of a description: its word and the lists that word has.
    struct FakeGroup {
        std::string name;
        // control, switch: the DefaultProtocol attribute; left out when empty.
        std::string defaultProtocol;
        // control: locomotive protocol ids ("M2", "D4", ...); switch: accessory protocol ids ("M", "D").
        std::vector<std::string> protocols;
        // feedback: each bus ("left", "middle", "right") with its highest contact address.
        std::vector<std::pair<std::string, uint32_t>> busses;
        // program: the programming tracks.
        std::vector<FakeTrack> tracks;
    };
    // A digital system as the system list describes it.
    struct FakeSystem {
        uint32_t id;
        int type;
        std::string name;
        std::string port;
        std::string active;
        // Left out when empty.
        std::string serialNumber;
        // No Version element when the text is empty; versionNumber is its value, if any.
        std::string versionText;
        std::string versionNumber;
        std::vector<FakeGroup> groups;
    };

    // The simulated command station with the service's groups and lists: power, control, switch,
    // program; name "Velmora", port "USB1".
    static FakeSystem velmora(uint32_t id);
    // The simulated HSI-88 with one module on the right bus: feedback; name "HSI-88", port "USB1".
    static FakeSystem hsi88(uint32_t id);
    // A system's System element.
    static std::string systemElement(const FakeSystem& system);
    // The answer to <Query><System/></Query>: the systems in the order given.
    static std::string systemList(const std::vector<FakeSystem>& systems);
    // The answer to <Query System="id"><System/></Query>.
    static std::string systemAnswer(const FakeSystem& system);
    // An answer of a system: "<Response Errors=\"0\" System=\"id\">" + content + "</Response>\r\n".
    static std::string answer(uint32_t system, const std::string& content);
    // An event line of a system.
    static std::string event(uint32_t system, const std::string& content);
    // The answer to a Set or Query of Power.
    static std::string power(bool on, uint32_t system = 1);
    // The answer to <Query><Version/></Query>: the name in Text, the number as its text.
    static std::string version(const std::string& text, const std::string& number);
    // The answer to <Query><Config/></Query>: a Service with a server on port 51400 and these entries
    // in its Systems.
    static std::string config(const std::string& systems);
    // A Loco element as the service writes it: Address and Protocol, then the children as they are given.
    static std::string locoElement(uint32_t address, const std::string& protocol,
                                   const std::string& children = "");
    // The Speed child of a Loco as the service writes it: the Direction when one is given, then the Base,
    // which is the protocol's highest speed step.
    static std::string speed(const std::string& protocol, uint32_t step, const std::string& direction = "");
    // The answer to a Set or Query of Loco.
    static std::string loco(uint32_t address, const std::string& protocol, const std::string& children = "",
                            uint32_t system = 1);
    // A Decoder element as the service writes it: Address, Protocol, the Port when it is not negative, and
    // the state as its text.
    static std::string decoderElement(uint32_t address, const std::string& protocol, int port,
                                      const std::string& state);
    // The answer to a Set or Query of Decoder.
    static std::string decoder(uint32_t address, const std::string& protocol, int port,
                               const std::string& state, uint32_t system = 1);
    // A Feedback element as the service writes it: Bus, Address and the value as its text.
    static std::string feedbackElement(const std::string& bus, uint32_t address, uint32_t value);
    // The answer to a Query of Feedback.
    static std::string feedback(const std::string& bus, uint32_t address, uint32_t value,
                                uint32_t system = 1);
    // The highest speed step of a locomotive protocol of the service.
    static uint32_t maxSpeedStep(const std::string& protocol);

    // An error answer with the service's message number and text.
    static std::string error(uint32_t system, unsigned int messageId, const std::string& text);

    // The programming answers, as the Velmora writes them; an empty text leaves its attribute out.
    // The answer to a CV write: the register, ProgramAddress, and the value as text.
    static std::string cvRegister(uint32_t registerAddress, uint32_t value,
                                  const std::string& programAddress = "", uint32_t system = 1);
    // A ProgramMode element: Address, Protocol and Track in this order, then the mode as text; the
    // content of a ProgramMode event.
    static std::string programModeElement(uint32_t mode, const std::string& address = "",
                                          const std::string& protocol = "", const std::string& track = "");
    // The answer to a Set or Query of ProgramMode, with that element.
    static std::string programMode(uint32_t mode, const std::string& address = "",
                                   const std::string& protocol = "", const std::string& track = "",
                                   uint32_t system = 1);
    // The answer to a decoder finder request: the id in decimal, the address and Function.
    static std::string quenorFinder(uint32_t uid, uint32_t address, const std::string& function = "",
                                    uint32_t system = 1);

    // A script that answers each line found in the table (compared without its carriage return) with
    // its text, and every other line with the service's error 19 ("Error: object not supported.").
    static Script answering(std::vector<std::pair<std::string, std::string>> table);

    static constexpr std::chrono::milliseconds defaultPatience{60000};

private:
    struct Connection;

    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    void writeLoop(const std::shared_ptr<Connection>& connection);
    bool awaitCount(const std::size_t& value, std::size_t count, std::chrono::milliseconds patience);

    vorn::ServerSocket server;
    uint32_t port = 0;

    std::mutex mutex;
    std::condition_variable changed;
    Script script;
    std::vector<std::string> lines;
    std::vector<std::size_t> lineConnection;
    std::size_t connections = 0;
    std::size_t ends = 0;
    std::size_t replies = 0;
    std::shared_ptr<Connection> current;
    bool stopping = false;
    bool concurrent = false;
    // Served concurrently: the connections that have not ended, and their threads.
    std::vector<std::shared_ptr<Connection>> open;
    std::vector<std::thread> servers;

    std::thread acceptor;
};

#include "vorn/port/UsbPort.h"
#include "simulators/testdev/TestDevice.h"
#include "tests/support/DeviceTestSupport.h"
#include "vorn/device/DeviceClient.h"
#include "vorn/device/DeviceProtocol.h"
#include "vorn/device/DeviceRegistry.h"
#include "vorn/device/DeviceServer.h"
#include "vorn/platform/UnixSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vorn;
using testdev::expectUsbFailure;
using testdev::TestDevice;
using testdev::thrownBy;

namespace {

// A device reached in process or through its socket; both must behave alike.
enum class Form { inProcess, socket };

std::string formName(const ::testing::TestParamInfo<Form>& info) {
    return info.param == Form::inProcess ? "InProcess" : "Socket";
}

const char* const driverName = "\\\\.\\ZelUsb3";

// Offers a backend as ZelUsb3 in the form under test.
class DeviceHost {
public:
    DeviceHost(Form form, std::shared_ptr<DeviceBackend> backend) {
        if (form == Form::inProcess) {
            DeviceRegistry::add("ZelUsb3", backend);
            registered = true;
        } else {
            server.reset(new DeviceServer("ZelUsb3", backend));
            server->start();
        }
    }
    ~DeviceHost() {
        if (registered) DeviceRegistry::remove("ZelUsb3");
    }

    std::unique_ptr<DeviceServer> server;

private:
    bool registered = false;
};

class UsbPortTest : public ::testing::TestWithParam<Form> {
protected:
    UsbPortTest() : device(std::make_shared<TestDevice>()), host(GetParam(), device) {}

    std::unique_ptr<UsbPort> open() {
        std::unique_ptr<UsbPort> port(new UsbPort());
        port->setDriverName(driverName);
        port->connect();
        return port;
    }

    static uint32_t control(UsbPort& port, uint32_t code, std::string input, std::vector<char>& out,
                            Pointer<Event> event = Pointer<Event>()) {
        Pointer<char> in;
        if (!input.empty()) in = StaticPointer<char>(&input[0], static_cast<int32_t>(input.size()));
        return port.IoControlInOut(code, in, static_cast<uint32_t>(input.size()),
                                   StaticPointer<char>(out.data(), static_cast<int32_t>(out.size())),
                                   static_cast<uint32_t>(out.size()), event);
    }

    static std::string read(UsbPort& port, uint32_t length, Pointer<Event> event = Pointer<Event>()) {
        std::vector<char> buffer(length);
        uint32_t count =
            port.read(StaticPointer<char>(buffer.data(), static_cast<int32_t>(length)), length, event);
        return std::string(buffer.data(), count);
    }

    static void write(UsbPort& port, std::string bytes) {
        port.write(StaticPointer<char>(&bytes[0], static_cast<int32_t>(bytes.size())),
                   static_cast<uint32_t>(bytes.size()), Pointer<Event>());
    }

    testdev::PrivateDeviceDirectory directory;
    std::shared_ptr<TestDevice> device;
    DeviceHost host;
};

TEST_P(UsbPortTest, DevicePathReachesTheDeviceOfThatName) {
    std::unique_ptr<UsbPort> port = open();
    EXPECT_TRUE(port->isConnected());
    std::vector<char> out(64);
    EXPECT_EQ(TestDevice::identity,
              std::string(out.data(), control(*port, TestDevice::identityCode, "", out)));
    port->disconnect();
    EXPECT_FALSE(port->isConnected());
}

TEST_P(UsbPortTest, BadAndUnknownNamesOpenNothing) {
    for (const char* name :
         {"..", "a/b", "", "a b", "\\\\.\\..\\x", "\\\\.\\ZelUsb4", "ZelUsb3/", "/tmp/ZelUsb3"}) {
        SCOPED_TRACE(name);
        UsbPort port;
        port.setDriverName(name);
        expectUsbFailure(thrownBy([&] { port.connect(); }), ENOENT);
        EXPECT_FALSE(port.isConnected());
    }
    // Nothing was left holding the device.
    EXPECT_NO_THROW(open());
}

TEST_P(UsbPortTest, DeviceIsOpenForOneClientAtATime) {
    std::unique_ptr<UsbPort> first = open();
    UsbPort second;
    second.setDriverName(driverName);
    expectUsbFailure(thrownBy([&] { second.connect(); }), EBUSY);
    EXPECT_FALSE(second.isConnected());
    first->disconnect();
    second.connect();
    EXPECT_TRUE(second.isConnected());
    // connect on an open port closes the old handle first, or it would find the device busy.
    second.connect();
    EXPECT_TRUE(second.isConnected());
}

TEST_P(UsbPortTest, ControlRequestsAnswerWithTheirOutputCount) {
    std::unique_ptr<UsbPort> port = open();
    std::vector<char> out(64);
    // No input at all: a null buffer of length 0.
    EXPECT_EQ(TestDevice::identity.size(),
              port->IoControlInOut(TestDevice::identityCode, Pointer<char>(), 0,
                                   StaticPointer<char>(out.data(), 64), 64, Pointer<Event>()));
    EXPECT_EQ(TestDevice::identity, std::string(out.data(), TestDevice::identity.size()));
    const std::string binary("\x01\x00\xFFz", 4);
    EXPECT_EQ(binary, std::string(out.data(), control(*port, TestDevice::echoCode, binary, out)));
    // No output either.
    EXPECT_EQ(0u, port->IoControlInOut(TestDevice::echoCode, Pointer<char>(), 0, Pointer<char>(), 0,
                                       Pointer<Event>()));
    expectUsbFailure(thrownBy([&] { control(*port, 99, "", out); }), EINVAL);
    // The failed call left the handle working.
    EXPECT_EQ(TestDevice::identity.size(), control(*port, TestDevice::identityCode, "", out));
}

TEST_P(UsbPortTest, ReaderWaitsWhileOtherCallsGoOnOnTheSameHandle) {
    std::unique_ptr<UsbPort> port = open();
    std::future<std::string> reader = std::async(std::launch::async, [&] { return read(*port, 16); });
    std::future<int> controls = std::async(std::launch::async, [&] {
        int correct = 0;
        std::vector<char> out(16);
        for (int i = 0; i < 100; ++i) {
            std::string input = "call " + std::to_string(i);
            uint32_t count = control(*port, TestDevice::echoCode, input, out);
            if (std::string(out.data(), count) == input) ++correct;
        }
        return correct;
    });
    EXPECT_EQ(100, controls.get());
    EXPECT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(0)));
    write(*port, "done!");
    EXPECT_EQ("done!", reader.get());
}

TEST_P(UsbPortTest, SignalledEventCancelsTheCallAndNothingStaysPending) {
    std::unique_ptr<UsbPort> port = open();
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "signalled before the read" : "signalled while the read waits");
        Pointer<Event> stop = DynamicPointer<Event>(new Event());
        if (before) stop->notify();
        std::future<std::string> reader =
            std::async(std::launch::async, [&] { return read(*port, 8, stop); });
        if (!before) stop->notify();
        expectUsbFailure(thrownBy([&] { reader.get(); }), ECANCELED);
        EXPECT_FALSE(stop->consumeSignal());
        // A read left pending at the device would take these bytes.
        write(*port, "next");
        EXPECT_EQ("next", read(*port, 8, stop));
    }
}

TEST_P(UsbPortTest, AnswerLongerThanTheCallerCanTakeIsRefused) {
    std::unique_ptr<UsbPort> port = open();
    std::vector<char> buffer(12, '#');
    Pointer<char> out = StaticPointer<char>(buffer.data(), 12);
    expectUsbFailure(thrownBy([&] {
                         port->IoControlInOut(TestDevice::identityCode, Pointer<char>(), 0, out + 4, 4,
                                              Pointer<Event>());
                     }),
                     EOVERFLOW);
    EXPECT_EQ(std::string(12, '#'), std::string(buffer.begin(), buffer.end()));
}

TEST_P(UsbPortTest, ClosedPortRefusesTransfers) {
    UsbPort port;
    std::vector<char> out(4);
    expectUsbFailure(thrownBy([&] { control(port, TestDevice::identityCode, "", out); }), EBADF);
    std::unique_ptr<UsbPort> opened = open();
    opened->disconnect();
    expectUsbFailure(thrownBy([&] { read(*opened, 4); }), EBADF);
}

TEST_P(UsbPortTest, ReadEndsAtTheTimeOutOrWithItsAnswer) {
    struct Case {
        uint32_t timeout;
        std::string before; // written before the read starts
        std::string during; // written once the read has had time to start
        std::string expected;
        uint32_t notEarlierMs;
    };
    const Case cases[] = {
        {100, "", "", "", 100},
        {100, "abcd", "", "abcd", 0},
        {60000, "", "late", "late", 0},
        {0, "", "waited", "waited", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("timeout " + std::to_string(c.timeout) + ", sent " + c.before + c.during);
        std::unique_ptr<UsbPort> port = open();
        port->setReadTimeout(c.timeout);
        if (!c.before.empty()) write(*port, c.before);
        auto start = std::chrono::steady_clock::now();
        std::future<std::string> reader = std::async(std::launch::async, [&] { return read(*port, 8); });
        if (!c.during.empty()) {
            EXPECT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(150)));
            write(*port, c.during);
        }
        EXPECT_EQ(c.expected, reader.get());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.notEarlierMs));
        // A read left pending at the device would take these bytes.
        write(*port, "next");
        EXPECT_EQ("next", read(*port, 8));
    }
}

TEST_P(UsbPortTest, ReadTimeOutBelongsToTheOpenHandle) {
    UsbPort closed;
    expectUsbFailure(thrownBy([&] { closed.setReadTimeout(100); }), EBADF);
    std::unique_ptr<UsbPort> port = open();
    port->setReadTimeout(50);
    EXPECT_EQ("", read(*port, 4));
    // A new connect starts without a time-out: the read waits for its bytes.
    port->connect();
    std::future<std::string> reader = std::async(std::launch::async, [&] { return read(*port, 8); });
    EXPECT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(200)));
    write(*port, "bytes");
    EXPECT_EQ("bytes", reader.get());
}

TEST_P(UsbPortTest, SignalledEventStillCancelsATimedRead) {
    std::unique_ptr<UsbPort> port = open();
    port->setReadTimeout(60000);
    Pointer<Event> stop = DynamicPointer<Event>(new Event());
    std::future<std::string> reader = std::async(std::launch::async, [&] { return read(*port, 8, stop); });
    EXPECT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(50)));
    stop->notify();
    expectUsbFailure(thrownBy([&] { reader.get(); }), ECANCELED);
}

TEST_P(UsbPortTest, DisconnectThatRacesTransfersFailsThemAndPullsNothingFromUnderThem) {
    // The calls are at every stage when the port closes: waiting at the device, going out, coming
    // back; each must fail rather than touch the closed handle.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::unique_ptr<UsbPort> port = open();
        std::atomic<int> calls{0};
        std::future<uint32_t> reader = std::async(std::launch::async, [&] {
            std::vector<char> buffer(8);
            return port->read(StaticPointer<char>(buffer.data(), 8), 8, Pointer<Event>());
        });
        std::future<void> controls = std::async(std::launch::async, [&] {
            std::vector<char> out(16);
            for (;;) {
                control(*port, TestDevice::echoCode, "call", out);
                ++calls;
            }
        });
        while (calls < round % 5) {
            std::this_thread::yield();
        }
        port->disconnect();
        EXPECT_THROW(reader.get(), NativeException);
        EXPECT_THROW(controls.get(), NativeException);
        EXPECT_FALSE(port->isConnected());
    }
    // The last handle let the device go.
    EXPECT_NO_THROW(open());
}

INSTANTIATE_TEST_SUITE_P(BothForms, UsbPortTest, ::testing::Values(Form::inProcess, Form::socket), formName);

// Takes fewer bytes than it is given.
class ShortWriteDevice : public TestDevice {
public:
    DeviceResult write(const std::string& data, DeviceCancel& cancel) override {
        return TestDevice::write(data.substr(0, data.size() / 2), cancel);
    }
};

// Answers I/O control 1 only when the test opens the gate, even after the call was cancelled, and
// reports when the call has come and when it has seen the cancel: the call's own answer then comes
// after the cancel.
class LateAnswerDevice : public TestDevice {
public:
    DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                           DeviceCancel& cancel) override {
        if (code != identityCode) return TestDevice::ioControl(code, input, outSize, cancel);
        std::unique_lock<std::mutex> lock(mutex);
        called = true;
        changed.notify_all();
        cancel.wait(lock, changed, [] { return false; });
        cancelSeen = true;
        changed.notify_all();
        changed.wait(lock, [this] { return gateOpen; });
        return DeviceResult::answer("late");
    }

    void awaitCall() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return called; });
    }

    void awaitCancel() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return cancelSeen; });
    }

    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false;
    bool cancelSeen = false;
    bool gateOpen = false;
};

// Answers a read only once the read has been cancelled, and then with bytes of its own: the answer
// of a timed-out read comes after the cancel.
class LateReadDevice : public TestDevice {
public:
    std::atomic<int> begun{0};

    DeviceResult read(uint32_t, DeviceCancel& cancel) override {
        ++begun;
        std::unique_lock<std::mutex> lock(mutex);
        cancel.wait(lock, changed, [] { return false; });
        return DeviceResult::answer("late");
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
};

class UsbPortDeviceTest : public ::testing::TestWithParam<Form> {
protected:
    testdev::PrivateDeviceDirectory directory;
};

TEST_P(UsbPortDeviceTest, WriteTakenInPartIsAFailure) {
    DeviceHost host(GetParam(), std::make_shared<ShortWriteDevice>());
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    std::string bytes = "abcdef";
    expectUsbFailure(thrownBy([&] { port.write(StaticPointer<char>(&bytes[0], 6), 6, Pointer<Event>()); }),
                     EIO);
}

TEST_P(UsbPortDeviceTest, AnswerThatBeatsTheCancelIsKeptAndTheStopGoesOn) {
    auto device = std::make_shared<LateAnswerDevice>();
    DeviceHost host(GetParam(), device);
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    Pointer<Event> stop = DynamicPointer<Event>(new Event());
    std::vector<char> out(8);
    std::future<uint32_t> call = std::async(std::launch::async, [&] {
        return port.IoControlInOut(TestDevice::identityCode, Pointer<char>(), 0,
                                   StaticPointer<char>(out.data(), 8), 8, stop);
    });
    device->awaitCall();
    stop->notify();
    device->awaitCancel();
    device->openGate();
    ASSERT_EQ(4u, call.get());
    EXPECT_EQ("late", std::string(out.data(), 4));
    // The stop was not used up: the next transfer with that event ends at once.
    std::string bytes = "x";
    expectUsbFailure(thrownBy([&] { port.write(StaticPointer<char>(&bytes[0], 1), 1, stop); }), ECANCELED);
}

TEST_P(UsbPortDeviceTest, AnswerThatBeatsTheTimeOutsCancelIsKept) {
    auto device = std::make_shared<LateReadDevice>();
    DeviceHost host(GetParam(), device);
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    std::vector<char> buffer(8);
    // A call cancelled before the device began it fails as cancelled and the read gives nothing; on a
    // loaded machine that can happen within a short time-out, so it is tried again with longer ones
    // until the device saw the call.
    uint32_t got = 0;
    uint32_t timeout = 50;
    for (int attempt = 0; attempt < 8; ++attempt, timeout *= 2) {
        int before = device->begun;
        port.setReadTimeout(timeout);
        got = port.read(StaticPointer<char>(buffer.data(), 8), 8, Pointer<Event>());
        if (device->begun > before) break;
        ASSERT_EQ(0u, got);
    }
    ASSERT_EQ(4u, got);
    EXPECT_EQ("late", std::string(buffer.data(), 4));
}

// Answers I/O control 1 only when it is cancelled, as a hung station would not answer at all.
class SilentControlDevice : public TestDevice {
public:
    DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                           DeviceCancel& cancel) override {
        if (code != identityCode) return TestDevice::ioControl(code, input, outSize, cancel);
        std::unique_lock<std::mutex> lock(mutex);
        cancel.wait(lock, changed, [] { return false; });
        return DeviceResult::failed(ECANCELED);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
};

TEST_P(UsbPortDeviceTest, ControlCallBeyondItsLimitFailsAsTimedOut) {
    DeviceHost host(GetParam(), std::make_shared<SilentControlDevice>());
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    std::vector<char> out(16);
    auto start = std::chrono::steady_clock::now();
    expectUsbFailure(thrownBy([&] {
                         port.IoControlInOut(TestDevice::identityCode, Pointer<char>(), 0,
                                             StaticPointer<char>(out.data(), 16), 16, Pointer<Event>(), 100);
                     }),
                     ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // The cancelled call is gone and the handle goes on; within its limit a call is answered as any other.
    const std::string input = "still here";
    EXPECT_EQ(input.size(),
              port.IoControlInOut(TestDevice::echoCode,
                                  StaticPointer<char>(const_cast<char*>(input.data()), 10), 10,
                                  StaticPointer<char>(out.data(), 16), 16, Pointer<Event>(), 60000));
    EXPECT_EQ(input, std::string(out.data(), input.size()));
}

// Holds I/O control 1 while its gate is shut, and tells when a read or that call has come: for the
// tests of who reads the answers of the calls in flight.
class GateDevice : public TestDevice {
public:
    DeviceResult read(uint32_t outSize, DeviceCancel& cancel) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++reads;
            changed.notify_all();
        }
        return TestDevice::read(outSize, cancel);
    }

    DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                           DeviceCancel& cancel) override {
        if (code != identityCode) return TestDevice::ioControl(code, input, outSize, cancel);
        std::unique_lock<std::mutex> lock(mutex);
        ++held;
        changed.notify_all();
        if (!cancel.wait(lock, changed, [this] { return open; })) return DeviceResult::failed(ECANCELED);
        return DeviceResult::answer("gated");
    }

    void awaitReads(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reads >= count; });
    }

    void awaitHeld(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held >= count; });
    }

    void setGate(bool opened) {
        std::lock_guard<std::mutex> lock(mutex);
        open = opened;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int reads = 0;
    int held = 0;
    bool open = false;
};

// Only a safety net: a call that nobody reads for would hang the test.
const std::chrono::seconds patience(10);

uint32_t gatedCall(UsbPort& port, std::vector<char>& out, Pointer<Event> event, bool background) {
    return port.IoControlInOut(TestDevice::identityCode, Pointer<char>(), 0,
                               StaticPointer<char>(out.data(), static_cast<int32_t>(out.size())),
                               static_cast<uint32_t>(out.size()), event, 0, background);
}

TEST_P(UsbPortDeviceTest, CallStillWaitingWhenTheOthersHaveTheirAnswersIsAnswered) {
    auto device = std::make_shared<GateDevice>();
    DeviceHost host(GetParam(), device);
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    // The read waits first: on a socket its caller reads the answers of every call meanwhile.
    std::future<std::string> reader = std::async(std::launch::async, [&] {
        std::vector<char> buffer(8);
        uint32_t count = port.read(StaticPointer<char>(buffer.data(), 8), 8, Pointer<Event>());
        return std::string(buffer.data(), count);
    });
    device->awaitReads(1);
    std::vector<char> out(8);
    std::future<uint32_t> gated =
        std::async(std::launch::async, [&] { return gatedCall(port, out, Pointer<Event>(), false); });
    device->awaitHeld(1);
    std::string bytes = "bytes";
    port.write(StaticPointer<char>(&bytes[0], 5), 5, Pointer<Event>());
    EXPECT_EQ("bytes", reader.get());
    // The reader has gone with its answer; the answer that comes now still reaches its caller.
    device->setGate(true);
    ASSERT_EQ(std::future_status::ready, gated.wait_for(patience));
    ASSERT_EQ(5u, gated.get());
    EXPECT_EQ("gated", std::string(out.data(), 5));
}

TEST_P(UsbPortDeviceTest, BackgroundCallIsAnsweredAlongWithOthersAndEndsWithItsEvent) {
    auto device = std::make_shared<GateDevice>();
    DeviceHost host(GetParam(), device);
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    Pointer<Event> stop = DynamicPointer<Event>(new Event());
    std::vector<char> out(8);
    std::future<uint32_t> drain =
        std::async(std::launch::async, [&] { return gatedCall(port, out, stop, true); });
    device->awaitHeld(1);
    device->setGate(true);
    // Its answer comes with the calls of others.
    std::vector<char> echoed(8);
    const std::string input = "echo";
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (drain.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        port.IoControlInOut(TestDevice::echoCode, StaticPointer<char>(const_cast<char*>(input.data()), 4), 4,
                            StaticPointer<char>(echoed.data(), 8), 8, Pointer<Event>());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(std::future_status::ready, drain.wait_for(std::chrono::milliseconds(0)));
    ASSERT_EQ(5u, drain.get());
    EXPECT_EQ("gated", std::string(out.data(), 5));
    // Alone, it ends with its event, as any call does.
    device->setGate(false);
    drain = std::async(std::launch::async, [&] { return gatedCall(port, out, stop, true); });
    device->awaitHeld(2);
    stop->notify();
    ASSERT_EQ(std::future_status::ready, drain.wait_for(patience));
    expectUsbFailure(thrownBy([&] { drain.get(); }), ECANCELED);
}

// Its I/O control never waits, and tells which thread ran it.
class PromptControlDevice : public TestDevice {
public:
    bool mayWait(uint8_t op, uint32_t) const override { return op == deviceRead; }

    DeviceResult ioControl(uint32_t code, const std::string& input, uint32_t outSize,
                           DeviceCancel& cancel) override {
        ranOn = std::this_thread::get_id();
        return TestDevice::ioControl(code, input, outSize, cancel);
    }

    std::atomic<std::thread::id> ranOn;
};

TEST(UsbPortPromptCallTest, CallThatNeverWaitsRunsOnTheThreadThatTakesItWhileAReadWaits) {
    testdev::PrivateDeviceDirectory directory;
    auto device = std::make_shared<PromptControlDevice>();
    DeviceHost host(Form::inProcess, device);
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    std::vector<char> buffer(8);
    std::future<uint32_t> reader = std::async(std::launch::async, [&] {
        return port.read(StaticPointer<char>(buffer.data(), 8), 8, Pointer<Event>());
    });
    std::vector<char> out(32);
    // In process the thread that takes the request is the caller's own.
    EXPECT_EQ(TestDevice::identity.size(),
              port.IoControlInOut(TestDevice::identityCode, Pointer<char>(), 0,
                                  StaticPointer<char>(out.data(), 32), 32, Pointer<Event>()));
    EXPECT_EQ(std::this_thread::get_id(), device->ranOn.load());
    std::string bytes = "done";
    port.write(StaticPointer<char>(&bytes[0], 4), 4, Pointer<Event>());
    EXPECT_EQ(4u, reader.get());
}

INSTANTIATE_TEST_SUITE_P(BothForms, UsbPortDeviceTest, ::testing::Values(Form::inProcess, Form::socket),
                         formName);

// A device server that takes the handle and then answers nothing at all, not even a cancel.
class HungDeviceServer {
public:
    explicit HungDeviceServer(const std::string& directory) {
        EXPECT_EQ(0, listening.listen(directory + "/ZelUsb3"));
        serving = std::thread([this] { serve(); });
    }
    ~HungDeviceServer() {
        listening.shutdown();
        connection.shutdown();
        serving.join();
    }

    // Waits until count request frames have come.
    void awaitRequests(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return requests >= count; });
    }

private:
    void serve() {
        if (listening.accept(connection) != 0) return;
        std::string open = DeviceProtocol::encode(DeviceResponse());
        connection.sendAll(open.data(), open.size());
        // Takes the requests and drops them, until the client goes.
        for (;;) {
            unsigned char header[4];
            if (connection.receiveAll(header, 4) != 0) return;
            std::string body(DeviceProtocol::frameLength(header), '\0');
            if (connection.receiveAll(&body[0], body.size()) != 0) return;
            std::lock_guard<std::mutex> lock(mutex);
            ++requests;
            changed.notify_all();
        }
    }

    platform::UnixSocket listening;
    platform::UnixSocket connection;
    std::thread serving;
    std::mutex mutex;
    std::condition_variable changed;
    int requests = 0;
};

TEST(UsbPortHungDeviceTest, CallWhoseCancelIsNotAnsweredGivesTheConnectionUp) {
    testdev::PrivateDeviceDirectory directory;
    HungDeviceServer server(directory.getPath());
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    Pointer<Event> stop = DynamicPointer<Event>(new Event());
    std::vector<char> buffer(8);
    std::future<uint32_t> reader = std::async(
        std::launch::async, [&] { return port.read(StaticPointer<char>(buffer.data(), 8), 8, stop); });
    server.awaitRequests(1);
    stop->notify();
    NativeException given = thrownBy([&] { reader.get(); });
    expectUsbFailure(given, ETIMEDOUT);
    ASSERT_EQ(uint32_t(ETIMEDOUT), given.getErrorCode());
    // Nothing waits for that server any more: later calls fail at once, and the close returns.
    std::string bytes = "x";
    expectUsbFailure(thrownBy([&] { port.write(StaticPointer<char>(&bytes[0], 1), 1, Pointer<Event>()); }),
                     ETIMEDOUT);
    port.disconnect();
    EXPECT_FALSE(port.isConnected());
}

TEST(UsbPortHungDeviceTest, CloseDoesNotWaitForAServerThatNeverLetsGo) {
    testdev::PrivateDeviceDirectory directory;
    HungDeviceServer server(directory.getPath());
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    port.disconnect();
    EXPECT_FALSE(port.isConnected());
}

// A device server frozen until released, as a stopped process would be: it answers nothing, not even
// a cancel, and keeps the request frames; once released it answers each I/O control request in turn
// with its own input, as a device that only went on would.
class FrozenDeviceServer {
public:
    explicit FrozenDeviceServer(const std::string& directory) {
        EXPECT_EQ(0, listening.listen(directory + "/ZelUsb3"));
        serving = std::thread([this] { serve(); });
    }
    ~FrozenDeviceServer() {
        listening.shutdown();
        connection.shutdown();
        serving.join();
    }

    // Waits until count frames have come; their ops and inputs ("cancel" for a cancel).
    std::vector<std::string> awaitFrames(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return frames.size() >= count; });
        std::vector<std::string> seen;
        for (const DeviceRequest& frame : frames)
            seen.push_back(frame.op == deviceCancel ? "cancel" : frame.input);
        return seen;
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    void serve() {
        if (listening.accept(connection) != 0) return;
        std::string open = DeviceProtocol::encode(DeviceResponse());
        connection.sendAll(open.data(), open.size());
        std::thread answering([this] { answer(); });
        for (;;) {
            unsigned char header[4];
            std::string body;
            if (connection.receiveAll(header, 4) == 0) {
                body.assign(DeviceProtocol::frameLength(header), '\0');
                if (connection.receiveAll(&body[0], body.size()) != 0) body.clear();
            }
            DeviceRequest request;
            std::lock_guard<std::mutex> lock(mutex);
            if (body.empty() || !DeviceProtocol::decode(body, request)) {
                // The client has closed its handle: the device is released.
                ended = true;
                changed.notify_all();
                connection.shutdown();
                break;
            }
            frames.push_back(request);
            changed.notify_all();
        }
        answering.join();
    }

    void answer() {
        size_t next = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return ended || (released && next < frames.size()); });
            if (ended) return;
            const DeviceRequest request = frames[next++];
            if (request.op != deviceControl) continue;
            DeviceResponse response;
            response.id = request.id;
            response.count = static_cast<uint32_t>(request.input.size());
            response.output = request.input;
            const std::string frame = DeviceProtocol::encode(response);
            connection.sendAll(frame.data(), frame.size());
        }
    }

    platform::UnixSocket listening;
    platform::UnixSocket connection;
    std::thread serving;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DeviceRequest> frames;
    bool released = false;
    bool ended = false;
};

// A device that stops answering for a while is not gone: a call past its limit fails at once, without
// waiting for a cancel the device cannot answer, and the handle goes on. A posted call goes out behind
// it; once the device answers again their late answers are dropped and the next call gets its own.
TEST(UsbPortHungDeviceTest, ControlCallPastItsLimitIsLeftToAFrozenDeviceAndTheHandleGoesOn) {
    testdev::PrivateDeviceDirectory directory;
    FrozenDeviceServer server(directory.getPath());
    UsbPort port;
    port.setDriverName(driverName);
    port.connect();
    std::vector<char> out(16);
    auto call = [&](std::string input, uint32_t timeoutMs) {
        const uint32_t count =
            port.IoControlInOut(7, StaticPointer<char>(&input[0], static_cast<int32_t>(input.size())),
                                static_cast<uint32_t>(input.size()), StaticPointer<char>(out.data(), 16), 16,
                                Pointer<Event>(), timeoutMs);
        return std::string(out.data(), count);
    };
    const auto start = std::chrono::steady_clock::now();
    expectUsbFailure(thrownBy([&] { call("first", 100); }), ETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(DeviceClient::cancelGraceMs));
    std::string posted = "second";
    port.IoControlPost(7, StaticPointer<char>(&posted[0], 6), 6, 16);
    EXPECT_EQ((std::vector<std::string>{"first", "cancel", "second"}), server.awaitFrames(3));
    server.release();
    EXPECT_EQ("third", call("third", 0));
    port.disconnect();
}

} // namespace

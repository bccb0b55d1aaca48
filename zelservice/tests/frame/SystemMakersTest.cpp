// What every digital system the program is built with must do, whatever its hardware: a new kind of
// system adds its traits to the list below and gets these cases.
#include "zelservice/frame/SystemMakers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/DeviceTestSupport.h"
#include "tests/support/DtoTestSupport.h"
#include "tests/support/FakeStation.h"
#include "tests/support/TempDirectory.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/systems/ProgramPath.h"
#include "zelservice/vocabulary/ConfigHsi88.h"
#include "zelservice/vocabulary/ConfigVelmora.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/SystemDto.h"

namespace {

typedef std::vector<std::string> Lines;

// Each kind: its configuration class and element, settings that name a device that is not there, how
// it describes itself and reports a failed start, and how it refuses requests while it does not run.
struct VelmoraKind {
    typedef ConfigVelmora Config;
    static constexpr DigitalSystem::SystemType type = VELMORA;
    static constexpr const char* element = "Velmora";
    static constexpr const char* settings = "<Port>2</Port>";
    static constexpr const char* name = "Velmora";
    static constexpr const char* port = "USB2";
    static constexpr const char* startFailed = "0043";
    static constexpr const char* inactive = "0064";
};

struct Hsi88Kind {
    typedef ConfigHsi88 Config;
    static constexpr DigitalSystem::SystemType type = HSI88;
    static constexpr const char* element = "Hsi88";
    static constexpr const char* settings = "<PortType>USB</PortType><Port>2</Port>";
    static constexpr const char* name = "HSI-88";
    static constexpr const char* port = "USB2";
    static constexpr const char* startFailed = "0049";
    static constexpr const char* inactive = "0065";
};

typedef ::testing::Types<VelmoraKind, Hsi88Kind> Kinds;
const std::set<DigitalSystem::SystemType> kindTypes = {VelmoraKind::type, Hsi88Kind::type};

template <class Kind> class MadeSystemTest : public ::testing::Test {
protected:
    MadeSystemTest() {
        messages = ConsoleCapture::install();
        ProgramPath::set(directory.file("ZelService"));
    }
    ~MadeSystemTest() override {
        if (!system.isNull()) system->stopSystem();
        system.setNull();
        ProgramPath::set("");
        ConsoleCapture::uninstall();
    }

    void make(bool enabled) {
        vorn::Pointer<typename Kind::Config> config =
            vorn::DynamicPointer<typename Kind::Config>(new typename Kind::Config());
        config->update(parseLine(std::string("<") + Kind::element + "><Enabled>" + (enabled ? "1" : "0") +
                                 "</Enabled>" + Kind::settings + "</" + Kind::element + ">"));
        system = SystemMakers::standard().make(config, 5);
        ASSERT_FALSE(system.isNull());
        ASSERT_EQ(Kind::type, system->getSystemType());
    }

    Lines messagesWith(const std::string& id) {
        Lines found;
        for (const std::string& line : messages->getLines())
            if (line.find("<Message Id=\"" + id + "\"") == 0) found.push_back(line);
        return found;
    }

    service_test::TempDirectory directory;
    // No device is there: every start fails to open it.
    testdev::PrivateDeviceDirectory devices;
    vorn::Pointer<ConsoleCapture> messages;
    vorn::Pointer<DigitalSystem> system;
};

TYPED_TEST_SUITE(MadeSystemTest, Kinds);

TYPED_TEST(MadeSystemTest, AStartWhileDisabledOpensNothingAndSaysNothing) {
    this->make(false);
    this->system->startSystem();
    EXPECT_FALSE(this->system->isActive());
    this->system->stopSystem();
    this->system->stopSystem();
    EXPECT_EQ(Lines{}, this->messages->getLines());
}

TYPED_TEST(MadeSystemTest, AFailedStartIsReportedAndTwoStopsAfterItSayNothing) {
    this->make(true);
    this->system->startSystem();
    EXPECT_FALSE(this->system->isActive());
    EXPECT_EQ(1u, this->messagesWith(TypeParam::startFailed).size())
        << testing::PrintToString(this->messages->getLines());
    const size_t before = this->messages->getLines().size();
    this->system->stopSystem();
    this->system->stopSystem();
    EXPECT_FALSE(this->system->isActive());
    EXPECT_EQ(before, this->messages->getLines().size())
        << testing::PrintToString(this->messages->getLines());
}

TYPED_TEST(MadeSystemTest, ARestartStopsAndStartsAgainAndIsAnnounced) {
    this->make(true);
    this->system->startSystem();
    vorn::Pointer<ResponseDto> answer =
        this->system->execute(ZelServiceInterface::RESTART, vorn::Pointer<Dto>());
    ASSERT_FALSE(answer->getEventContentDto().isNull());
    EXPECT_EQ("<Restart/>", lineOf(answer->getEventContentDto()));
    // The device is still not there: the second start fails as the first, and the requester is told.
    EXPECT_EQ(2u, this->messagesWith(TypeParam::startFailed).size())
        << testing::PrintToString(this->messages->getLines());
    EXPECT_FALSE(this->system->isActive());
    const std::string refused =
        std::string("<Response Errors=\"1\" System=\"0\"><Message Id=\"") + TypeParam::inactive + "\">";
    EXPECT_EQ(refused, lineOf(answer).substr(0, refused.size())) << lineOf(answer);
}

TYPED_TEST(MadeSystemTest, DescribesItselfWhetherOrNotItRuns) {
    this->make(false);
    const std::string description = lineOf(this->system->getSystemDto());
    const std::string head = "<System Id=\"5\" Type=\"" + std::to_string(static_cast<int>(TypeParam::type)) +
                             "\" Name=\"" + TypeParam::name + "\" Port=\"" + TypeParam::port +
                             "\" Active=\"false\"";
    EXPECT_EQ(0u, description.find(head)) << description;
    EXPECT_EQ(TypeParam::name, this->system->getName());
}

TEST(SystemMakersTest, EveryStandardSystemIsCoveredAboveAndOthersAreRefused) {
    const std::vector<DigitalSystem::SystemType> types = SystemMakers::standard().getTypes();
    EXPECT_EQ(kindTypes, std::set<DigitalSystem::SystemType>(types.begin(), types.end()));
    EXPECT_EQ(std::vector<DigitalSystem::SystemType>{}, SystemMakers().getTypes());
    EXPECT_THROW(SystemMakers().make(vorn::DynamicPointer<ConfigVelmora>(new ConfigVelmora()), 1),
                 ZelException);
}

} // namespace

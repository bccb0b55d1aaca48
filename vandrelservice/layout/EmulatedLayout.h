#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"

// What the commands of the emulated interfaces act on, as the service reports it: locomotives and
// accessory decoders by address, feedback modules of 16 contacts, track power and halt mode, and the
// service itself. ClientLayout implements it over the client library; the tests of the codecs over a
// layout in memory. Every operation may throw a vorn::Exception: the command that called it decides
// what to answer. Called on the port link's data reader thread, one command after the other.

// One locomotive decoder: the state the service reported last, and setters that each send one request,
// and only when the value changes.
class EmulatedLoco {
public:
    enum Direction { NO_DIRECTION, FORWARDS, REARWARDS };

    virtual ~EmulatedLoco() = default;

    virtual uint32_t getAddress() = 0;
    // Of its protocol: the id ("M2", "D2"), the highest speed step and the number of functions.
    virtual std::string getProtocolId() = 0;
    virtual uint32_t getMaxSpeedStep() = 0;
    virtual uint32_t getMaxFunctions() = 0;

    virtual uint32_t getSpeedStep() = 0;
    virtual Direction getDirection() = 0;
    virtual bool isEmergencyStop() = 0;
    virtual bool isToggleImpulse() = 0;
    // A function the protocol lacks fails.
    virtual uint32_t getFunction(uint32_t number) = 0;

    // In halt mode a speed step is dropped without a request; a step above the protocol's highest fails.
    virtual void setSpeedStep(uint32_t step) = 0;
    // Sent with the present speed step.
    virtual void setDirection(Direction direction) = 0;
    virtual void setToggleImpulse(bool on) = 0;
    virtual void setEmergencyStop(bool on) = 0;
    virtual void setFunction(uint32_t number, uint32_t value) = 0;
};

// One accessory decoder: the state the service reported last, and its switching.
class EmulatedTurnout {
public:
    virtual ~EmulatedTurnout() = default;

    virtual uint32_t getAddress() = 0;
    // Its protocol's id ("M", "D"); a DCC format begins with D.
    virtual std::string getProtocolId() = 0;
    // The port last switched (0 red, 1 green) into port; false when none is known.
    virtual bool getLastPort(uint32_t& port) = 0;
    // The state of that port: 0 off, 1 on.
    virtual uint32_t getPortState() = 0;
    // One request; timeout in ms, 0 for none.
    virtual void setPort(uint32_t port, uint32_t state, uint32_t timeout) = 0;
};

class EmulatedLayout {
public:
    virtual ~EmulatedLayout() = default;

    // Locomotives, through the protocol mapping: address 0 and addresses above the protocol's highest
    // fail (VandrelException 30), and so does every address without a Control group. The first lookup
    // of an address asks the service for the decoder's state.
    virtual vorn::Pointer<EmulatedLoco> findLoco(uint32_t address) = 0;
    // The description of the address's protocol.
    virtual std::string describeLocoProtocol(uint32_t address) = 0;
    // Every locomotive the Control group knows gets an emergency stop, is stopped and has the emergency
    // stop ended; nothing without a Control group.
    virtual void stopAllLocos() = 0;

    // Accessory decoders, the same way (without a Switch group every lookup fails).
    virtual vorn::Pointer<EmulatedTurnout> findTurnout(uint32_t address) = 0;
    // Fails as findTurnout would, without making a decoder.
    virtual void checkTurnoutAddress(uint32_t address) = 0;

    // count modules of 16 contacts into words, from module first (counting from 0 over all busses, bus
    // after bus), the first contact of a module in bit 15: a contact is 1 when its value is not 0, its
    // value since the last read when sinceLastRead, else its present one. Contacts beyond the last bus,
    // and every contact without a Feedback group, read 0. A failed read leaves with the words before it
    // filled in.
    virtual void readModules(unsigned char first, unsigned char count, bool sinceLastRead,
                             std::vector<unsigned int>& words) = 0;
    // The same since the last read, and beside each word the module's present word, each contact's
    // present value read after its value since the last read: the two words differ where a contact
    // changed and changed back since the last read.
    virtual void readModulesHeld(unsigned char first, unsigned char count, std::vector<unsigned int>& held,
                                 std::vector<unsigned int>& present) = 0;

    // Whether a Power group is bound: without one the track counts as powered and cannot be switched.
    virtual bool hasPower() = 0;
    // The track power as last reported; once the connection is known to be closed, the service's
    // answer (which fails). With a Power group only.
    virtual bool isTrackPower() = 0;
    // The same where an answer has no form for a failure: a state that cannot be known reads as off.
    virtual bool isTrackPowerOn() = 0;
    // Sends nothing when the power is so already, unless the connection is closed. With a Power group
    // only.
    virtual void switchTrackPower(bool on) = 0;
    // The halt mode of the Control group: off, and not switchable, without one.
    virtual bool isHaltModus() = 0;
    virtual void setHaltModus(bool on) = 0;
    // Whether setHaltModus changed the mode since the last call.
    virtual bool isHaltModusChanged() = 0;

    // A restart of every digital system of the service, in ascending id order; the first that fails
    // ends it.
    virtual void restartAllSystems() = 0;
    // The service's version: its text, and its number in hundredths.
    virtual void queryVersion(std::string& text, uint32_t& number) = 0;
};

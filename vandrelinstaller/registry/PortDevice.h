#pragma once

namespace vandrel_registry {

// The device of the virtual serial port: a device of the class Ports that carries this hardware id.
inline constexpr const char* portHardwareId = "VandrelNorvan";
inline constexpr const char* portsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* portDeviceName = "PORTS";
inline constexpr const char* portDescription = "Norvane Vandrel";

} // namespace vandrel_registry

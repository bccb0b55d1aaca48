#pragma once

// The kind of a digital system, as the system description and the configuration carry it and the
// service makes its systems by it. Clients see the numbers, so they are fixed.
enum SystemType : unsigned int {
    VELMORA = 1, // the USB command station
    HSI88 = 2    // the HSI-88 feedback interface
};

#pragma once

namespace vorn {

// Network start-up and end for the process; main calls init before any socket and clean at its end.
class Net {
public:
    // Makes a send to a peer that has gone fail instead of ending the process (every send also asks
    // for that itself); NetException in its start-up form when the system refuses.
    static void init();
    // Nothing is left to release.
    static void clean();
};

} // namespace vorn

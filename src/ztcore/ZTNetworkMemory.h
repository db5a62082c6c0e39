#pragma once

// The memory the network library holds between transfers.
class ZTNetworkMemory {
public:
    // When no transfer is under way: the network libraries' pages that can be
    // read again from their files, and the memory the transfers freed, go back
    // to the system until the next transfer. Nothing before the first request.
    static void releaseIdle();
};

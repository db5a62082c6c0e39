#pragma once

#include "ZTBlocks.h"

#include <functional>
#include <memory>

// A block that ZTClock runs once after a delay, on its queue. It can be cancelled
// until it starts; dropping the handle cancels it as well, so an owner that goes
// away takes its pending block along.
class ZTDelayedBlock {
public:
    ~ZTDelayedBlock();
    ZTDelayedBlock(const ZTDelayedBlock &) = delete;
    ZTDelayedBlock &operator=(const ZTDelayedBlock &) = delete;

    // Stops the block unless it has started; safe from any thread, and more than once.
    void cancel();
    // True until the block has started or been cancelled.
    bool isPending() const;

private:
    friend class ZTClock;
    struct State;

    ZTDelayedBlock(ZTQueue queue, std::function<void()> block);
    // Hands the block to its queue, where it runs unless cancelled by then.
    static void fire(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

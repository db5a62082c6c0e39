/*
 * Runs a block at most once. An atomic status decides between starting and cancelling: whoever
 * moves it on from pending first wins, and only the winner touches the block. The state is shared,
 * so a run already queued can outlive the handle and then finds itself cancelled.
 */
#include "ZTDelayedBlock.h"

#include <atomic>

struct ZTDelayedBlock::State {
    enum Status { pending, started, cancelled };

    ZTQueue queue;
    // Touched only by whoever moved the status on from pending.
    std::function<void()> block;
    std::atomic<int> status = pending;

    void run()
    {
        int expected = pending;
        if (!status.compare_exchange_strong(expected, started))
            return;
        // Moved into a local, so that what the block holds is released when run() ends, even if
        // others still keep the state.
        const std::function<void()> taken = std::move(block);
        block = nullptr;
        taken();
    }
};

ZTDelayedBlock::ZTDelayedBlock(ZTQueue queue, std::function<void()> block)
    : m_state(std::make_shared<State>())
{
    m_state->queue = queue;
    m_state->block = std::move(block);
}

ZTDelayedBlock::~ZTDelayedBlock()
{
    cancel();
}

void ZTDelayedBlock::cancel()
{
    int expected = State::pending;
    // Let go of what the block holds at once, not when its moment comes.
    if (m_state->status.compare_exchange_strong(expected, State::cancelled))
        m_state->block = nullptr;
}

bool ZTDelayedBlock::isPending() const
{
    return m_state->status.load() == State::pending;
}

void ZTDelayedBlock::fire(const std::shared_ptr<State> &state)
{
    // This only saves a trip to the queue; run() makes the binding check.
    if (state->status.load() != State::pending)
        return;
    const auto run = [state] { state->run(); };
    if (state->queue == ZTQueue::main)
        ZTPerformBlockOnMainThreadAsync(run);
    else
        ZTPerformBlockAsync(run);
}

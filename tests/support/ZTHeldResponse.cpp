/*
 * Parks each request's server thread on a condition variable until release() or the time limit,
 * then returns the stored response. The handler, the test's queries and release() share one State,
 * guarded by its mutex.
 */
#include "ZTHeldResponse.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct ZTHeldResponse::State {
    ZTFakeResponse response;
    std::chrono::milliseconds limit;
    mutable std::mutex mutex;
    std::condition_variable releasing;
    bool released = false;
    bool timedOut = false;
    int holding = 0;
    int received = 0;
};

ZTHeldResponse::ZTHeldResponse(ZTFakeResponse response, int limitMilliseconds)
    : m_state(std::make_shared<State>())
{
    m_state->response = std::move(response);
    m_state->limit = std::chrono::milliseconds(limitMilliseconds);
}

ZTHeldResponse::~ZTHeldResponse()
{
    release();
}

ZTFakeServer::Handler ZTHeldResponse::handler() const
{
    // The state outlives this object while a request of the server still holds it.
    return [state = m_state](const ZTFakeRequest &) {
        std::unique_lock lock(state->mutex);
        ++state->received;
        ++state->holding;
        // The wait gives up the mutex, so isHolding() and release() can run meanwhile. Once
        // released is set, which nothing resets, later requests pass without waiting; false means
        // the limit ran out first.
        if (!state->releasing.wait_for(lock, state->limit, [&] { return state->released; }))
            state->timedOut = true;
        --state->holding;
        return state->response;
    };
}

bool ZTHeldResponse::isHolding() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->holding > 0;
}

int ZTHeldResponse::received() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->received;
}

void ZTHeldResponse::release()
{
    {
        std::lock_guard guard(m_state->mutex);
        // Set under the mutex, so a handler between checking the flag and going to sleep cannot
        // miss the notification.
        m_state->released = true;
    }
    m_state->releasing.notify_all();
}

bool ZTHeldResponse::timedOut() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->timedOut;
}

#pragma once

#include "ZTFakeServer.h"

#include <memory>

// An answer the fake holds back until the test lets it go, so a client waits
// mid-request for as long as the test wants:
//
//     ZTHeldResponse held(ZTFakeResponse::json("{}", 201));
//     server.on("POST", "/time", held.handler());
//     ... while the client waits: held.isHolding() ...
//     held.release();
//
// A request is never held longer than the limit, so a test whose release never
// comes fails instead of hanging. Going away releases.
class ZTHeldResponse {
public:
    explicit ZTHeldResponse(ZTFakeResponse response, int limitMilliseconds = 20000);
    ~ZTHeldResponse();
    ZTHeldResponse(const ZTHeldResponse &) = delete;
    ZTHeldResponse &operator=(const ZTHeldResponse &) = delete;

    ZTFakeServer::Handler handler() const;

    // Whether a request waits for its answer now.
    bool isHolding() const;
    // Requests received so far.
    int received() const;
    // Answers every waiting request and every later one at once.
    void release();
    // Whether a request was answered because the limit ran out.
    bool timedOut() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

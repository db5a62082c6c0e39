#pragma once

#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "support/ZTFakeServer.h"

#include <gtest/gtest.h>

// A post the program refuses itself (a node that takes no time): it ends in
// ZTIntegrationCannotPostError with the reason, the server gets no request, and the
// node keeps its time.
inline void ZTExpectCannotPost(ZTIntegration &account, ZTIntegrationProject &node,
    const ZTFakeServer &server, const QString &reason)
{
    const quint64 time = node.time();
    const qsizetype before = server.requestCount();
    try {
        account.postTimeTo(node);
        ADD_FAILURE() << "the post went through";
    } catch (const ZTIntegrationError &error) {
        EXPECT_EQ(error.code(), ZTIntegrationCannotPostErrorCode);
        EXPECT_EQ(error.localizedFailureReason(), reason);
    }
    EXPECT_EQ(server.requestCount(), before) << "a request was sent";
    EXPECT_EQ(node.time(), time);
}

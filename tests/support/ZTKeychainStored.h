#pragma once

#include "ztcore/ZTKeychainBackend.h"

#include <gtest/gtest.h>

#include <optional>

// What a keychain's store() gave, as an assertion: success when the secret was
// stored, else a failure that says why (never the secret).
inline ::testing::AssertionResult ZTStored(const std::optional<ZTKeychainFailure> &failure)
{
    if (!failure)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "not stored" << (failure->locked ? " (locked)" : "") << (failure->lost ? " (lost)" : "")
        << ": " << failure->reason.toStdString();
}

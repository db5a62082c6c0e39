#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// Decoding a large reply (a project list of tens of megabytes) takes seconds on
// a loaded machine, and no parser can be stopped halfway. A synchronization
// decodes it on a thread of its own and waits, so that a quit stops the wait at
// once: the decode then ends unseen and its result is dropped. Small inputs,
// and work that is no synchronization (a post waits for its reply), decode in
// place.
class ZTQuittableDecode {
public:
    // Inputs of fewer bytes decode in place: a quit waits no longer for them
    // than a transfer takes to see it.
    static constexpr qsizetype inPlaceBytes = 1 << 20;

    // The decoded result, or nothing when Vek quit first.
    template<typename Result>
    static std::optional<Result> run(qsizetype size, std::function<Result()> decode)
    {
        if (size < inPlaceBytes || !mayBeLeft())
            return decode();
        auto result = std::make_shared<std::optional<Result>>();
        if (!runAside([result, decode = std::move(decode)] { *result = decode(); }))
            return std::nullopt;
        return std::move(*result);
    }

private:
    // Whether the calling thread synchronizes: its decode may be left to a quit.
    static bool mayBeLeft();
    // Runs the work on a thread of its own: true once it ended, false when a
    // quit came first. Where no thread can be had, the work runs here.
    static bool runAside(std::function<void()> work);
};

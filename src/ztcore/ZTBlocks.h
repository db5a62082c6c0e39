#pragma once

#include <chrono>
#include <functional>

// Running closures on the main thread, in the background and after a delay, on
// the Qt event loop. Closures that throw are caught and logged, except in the
// blocking main-thread call, which hands the exception back to its caller.

enum class ZTQueue { main, background };

bool ZTIsMainThread();

// Runs the block on the main thread and waits for it; runs it at once when
// already there (or when there is no application object yet).
void ZTPerformBlockOnMainThread(const std::function<void()> &block);
void ZTPerformBlockOnMainThreadAsync(std::function<void()> block);
// Runs the block on a worker thread and returns at once. After the end of the
// run the block is refused and false given: a caller that would wait for it
// must not.
bool ZTPerformBlockAsync(std::function<void()> block);
// Runs the block once, after the delay in seconds, on the queue.
void ZTPerformDelayedBlock(double seconds, ZTQueue queue, std::function<void()> block);
// Waits until every background block has finished (for tests).
void ZTWaitForBackgroundBlocks();
// The end of the run: from now on no background block starts (a later one is
// dropped and logged), and those under way or waiting get at most longest to
// end, the main thread running what they hand it meanwhile. Gives whether
// every one ended; called again with no time, whether they have by now.
bool ZTEndBackgroundBlocks(std::chrono::milliseconds longest);
// Tests only: blocks start again after an end.
void ZTReopenBackgroundBlocksForTesting();

#define ZT_PERFORM_BLOCK_ON_MAIN_THREAD ZTPerformBlockOnMainThread
#define ZT_PERFORM_BLOCK_ON_MAIN_THREAD_ASYNC ZTPerformBlockOnMainThreadAsync
#define ZT_PERFORM_BLOCK_ASYNC ZTPerformBlockAsync
#define ZT_PERFORM_DELAYED_BLOCK ZTPerformDelayedBlock

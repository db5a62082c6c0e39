#pragma once

#include <functional>

// Spins the main event loop until the condition holds or the time is up; gives
// whether it holds. For results that arrive through queued calls or the bus.
bool ZTProcessEventsUntil(const std::function<bool()> &condition, int milliseconds = 5000);

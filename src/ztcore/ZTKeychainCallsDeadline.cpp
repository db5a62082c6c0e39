/*
 * Keeps one deadline per thread: a scope saves the outer one, sets the earlier of the two, and
 * puts the outer one back when it ends, so scopes must end on their own thread, innermost first.
 */
#include "ZTKeychainCallsDeadline.h"

#include <algorithm>

namespace {

thread_local std::optional<ZTKeychainCallsDeadline::Deadline> t_deadline;

} // namespace

ZTKeychainCallsDeadline::ZTKeychainCallsDeadline(Deadline deadline)
    : m_outer(t_deadline)
{
    t_deadline = earliest(deadline);
}

ZTKeychainCallsDeadline::~ZTKeychainCallsDeadline()
{
    t_deadline = m_outer;
}

std::optional<ZTKeychainCallsDeadline::Deadline> ZTKeychainCallsDeadline::forCurrentThread()
{
    return t_deadline;
}

std::optional<ZTKeychainCallsDeadline::Deadline> ZTKeychainCallsDeadline::earliest(
    std::optional<Deadline> other)
{
    if (!t_deadline)
        return other;
    if (!other)
        return t_deadline;
    return std::min(*t_deadline, *other);
}

#pragma once

#include <QtGlobal>

#include <functional>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>

// Small algorithms over lists (QList, std::vector and alike).
namespace ZTSequence {

// Moves the element at index `at` to the gap `to`, counted in the list as it is
// before the move: 0 is before the first element, size() after the last, so a
// row dropped between two rows lands between them. Gives false and leaves the list
// unchanged when an index is out of range.
template<typename List> bool move(List &list, qsizetype at, qsizetype to)
{
    const auto size = qsizetype(std::size(list));
    if (at < 0 || at >= size || to < 0 || to > size)
        return false;
    const qsizetype destination = to > at ? to - 1 : to;
    if (destination == at)
        return true;
    auto element = std::move(list[at]);
    list.erase(std::begin(list) + at);
    list.insert(std::begin(list) + destination, std::move(element));
    return true;
}

// The sum of the function's value over the elements; zero for an empty list.
template<typename List, typename Function> auto sum(const List &list, Function &&function)
{
    using Value = std::decay_t<std::invoke_result_t<Function &, decltype(*std::begin(list))>>;
    Value total {};
    for (const auto &element : list)
        total += std::invoke(function, element);
    return total;
}

// The elements without repeats, each kept where it first appears. Compares with
// ==, so it suits the short lists it is used for.
template<typename List> List distinct(const List &list)
{
    List result;
    for (const auto &element : list) {
        bool seen = false;
        for (const auto &kept : result) {
            if (kept == element) {
                seen = true;
                break;
            }
        }
        if (!seen)
            result.push_back(element);
    }
    return result;
}

// The largest value of the function over the elements; nothing for an empty list.
template<typename List, typename Function> auto findMaxValue(const List &list, Function &&function)
{
    using Value = std::decay_t<std::invoke_result_t<Function &, decltype(*std::begin(list))>>;
    std::optional<Value> maximum;
    for (const auto &element : list) {
        Value value = std::invoke(function, element);
        if (!maximum || *maximum < value)
            maximum = std::move(value);
    }
    return maximum;
}

} // namespace ZTSequence

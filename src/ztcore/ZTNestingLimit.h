#pragma once

// The deepest nesting any reader accepts (XML elements, JSON containers,
// property-list containers). Readers and the walks over what they read stay
// far below the stack's limits; a reply or a file nested deeper is malformed.
inline constexpr int kZTMaximumNestingDepth = 512;

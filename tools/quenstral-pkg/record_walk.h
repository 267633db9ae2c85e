// A validating walk over a plain record list that says where a list breaks the limits of a
// valid list, which the loader's parser silently stops at.
#pragma once
#include <cstdint>
#include <string>

// Deepest nesting quenstral-pkg renders; deeper trees are reported, not printed.
inline constexpr int kMaxRenderDepth = 200;

// The first fault of the list and its nested lists (each list before those it holds), as
// one line with payload offsets ("record at offset 65611: size 1445028 runs past the end of
// the list at 1510647"); empty for a valid list.
std::string FindRecordListFault(const uint8_t* payload, uint32_t length);

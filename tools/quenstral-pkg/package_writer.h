// Writing packages: record lists, framing, and packing a plain payload.
#pragma once
#include <cstdint>
#include <string>

#include "tools/quenstral-pkg/file_io.h"

// Appends one record (size word, type, version, name, description, data) to list.
void AppendRecord(Bytes* list, uint32_t type, uint32_t version, const std::string& name,
                  const std::string& description, const Bytes& data);

// Appends the 4-byte end marker to list.
void AppendEndMarker(Bytes* list);

// Header, payload and trailer with the given magic.
Bytes FramePackage(uint32_t magic, const Bytes& payload);

// Deflates a plain record list at level 9 in a zlib stream and scrambles it. Throws when
// the list is larger than a packed package can deliver.
Bytes PackPayload(const uint8_t* plain, uint32_t length);

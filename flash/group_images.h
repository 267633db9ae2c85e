// The images one flash job sends for a catalogue item, in the order it sends them.
#pragma once
#include <vector>

#include "package/package_item.h"

// A group (a record with a child) stands for its direct items, in order; any other item for
// itself. Empty for nullptr. The flash job walks these, and so does every plan made ahead of
// a job (quenstral-flash's).
std::vector<const PackageItem*> GroupImages(const PackageItem* item);

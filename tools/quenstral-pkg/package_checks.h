// What quenstral-pkg checks before it writes: that a package holds both of the groups the
// utilities need, and that a host does not already carry a package.
#pragma once
#include <string>

#include "package/package_item.h"
#include "tools/quenstral-pkg/file_io.h"

// Throws ToolError, naming source, when the record list lacks the receiver group or the
// remote-control group, which quenstral-upgrade and quenstral-flash both need.
void RequireBothGroups(const Bytes& recordList, const std::string& source);

// The bytes of host before the package it ends in, or all of them when it ends in none.
// *carried is whether it ends in one, and *what (when it does) says which in a few words.
Bytes HostBytes(const std::string& host, bool* carried, std::string* what);

// The names of the items of a list that starts at first, for a message: "Rc", "Rx" or none.
std::string ItemNames(const PackageItem* first);

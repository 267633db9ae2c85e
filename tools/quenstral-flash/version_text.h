// quenstral-flash --version: the program's version and the package it would use.
#pragma once
#include <string>

namespace qx::flashtool {

// "quenstral-flash 1.0.0", then a line with the package found as an upgrade would find it
// (named is the PACKAGE given, if any) and its versions, or why there is none.
std::string VersionText(const std::string& named);

}  // namespace qx::flashtool

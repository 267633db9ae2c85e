// The two arguments quenstral-upgrade answers on the terminal instead of starting the wizard,
// when either is its only argument: --help and --version (no package file is named so).
#pragma once
#include <optional>

// The exit code after the answer is printed on stdout, or nothing when the command line is
// the wizard's own (an optional package path).
std::optional<int> AnswerInfoArgument(int argc, const char* const* argv);

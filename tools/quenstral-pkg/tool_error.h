// The one error type of quenstral-pkg: its text is the line printed on stderr.
#pragma once
#include <stdexcept>
#include <string>

struct ToolError : std::runtime_error {
    explicit ToolError(const std::string& what) : std::runtime_error(what) {}
};

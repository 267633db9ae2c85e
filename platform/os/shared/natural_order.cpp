// Natural order of device names, the same on every backend.
#include "platform/os/shared/natural_order.h"

#include <cctype>

namespace qx::os {

namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The run of digits at *at, without its leading zeros; *at moves past it.
std::string DigitRun(const std::string& text, size_t* at) {
    size_t end = *at;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    std::string run = text.substr(*at, end - *at);
    *at = end;
    size_t first = run.find_first_not_of('0');
    return first == std::string::npos ? "0" : run.substr(first);
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::string x = DigitRun(a, &i), y = DigitRun(b, &j);
            if (x != y) {
                return x.size() != y.size() ? x.size() < y.size() : x < y;
            }
        } else if (a[i] != b[j]) {
            return a[i] < b[j];
        } else {
            ++i, ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace qx::os

// Parsing --pipe and matching bridge pipes to the interface's bulk endpoints.
#include "tools/quenstral-usb-bridge/pipe_map.h"

#include <cstdio>
#include <set>

namespace qx::usbbridge {

namespace {

// Turns the text of --pipe options into pipe and endpoint numbers, and decides which bulk endpoint
// each bridge pipe uses. ParsePipeOverride checks one NN=EP text with the help of ParseHexNumber
// and HexDigit. ResolvePipes then combines such overrides with an interface's endpoints into a map
// keyed by PipeName. Bad text is refused with an error, while an override that the interface
// cannot serve only adds a warning.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Address and type must both match, so an interrupt endpoint at the address counts as missing. The
// result points into interface and is valid only as long as its endpoints are.
const UsbEndpointInfo* FindBulkEndpoint(const UsbInterfaceInfo& interface, uint8_t address) {
    for (const UsbEndpointInfo& endpoint : interface.endpoints) {
        if (endpoint.address == address && endpoint.IsBulk()) {
            return &endpoint;
        }
    }
    return nullptr;
}

}  // namespace

bool ParseHexNumber(const std::string& text, uint32_t max, uint32_t* out) {
    // The prefix is skipped only when something follows it: a bare "0x" is parsed from the start
    // and fails on the x.
    size_t start = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    // Refuses empty text, and more than 8 digits, which would shift bits out of the 32-bit value.
    if (start == text.size() || text.size() - start > 8) {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        int digit = HexDigit(text[i]);
        if (digit < 0) {
            return false;
        }
        // Each digit moves the earlier ones up four bits: "81" gives 8, then 8 * 16 + 1 = 129,
        // which is 0x81.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    if (value > max) {
        return false;
    }
    *out = value;
    return true;
}

bool ParsePipeOverride(const std::string& text, PipeOverride* out, std::string* error) {
    // Without an equals sign pipe becomes the whole text, and the npos test below refuses it.
    size_t equals = text.find('=');
    std::string pipe = text.substr(0, equals);
    if (equals == std::string::npos || pipe.size() != 2 || pipe[0] < '0' || pipe[0] > '9' ||
        pipe[1] < '0' || pipe[1] > '9') {
        *error = "--pipe " + text + ": expected NN=EP, e.g. 00=0x81 (NN the pipe's two digits)";
        return false;
    }
    uint32_t endpoint = 0;
    // Bits 4 to 6 must be clear and the endpoint number not 0, so 0x91 and 0x80 are both refused.
    if (!ParseHexNumber(text.substr(equals + 1), 0xFF, &endpoint) || (endpoint & 0x70) != 0 ||
        (endpoint & 0x0F) == 0) {
        *error = "--pipe " + text +
                 ": the endpoint must be an address in hex from 0x01 to 0x0f (OUT) or 0x81 to "
                 "0x8f (IN)";
        return false;
    }
    out->pipe = static_cast<uint8_t>((pipe[0] - '0') * 10 + (pipe[1] - '0'));
    out->endpoint = static_cast<uint8_t>(endpoint);
    return true;
}

std::string PipeName(uint8_t pipe) {
    char name[8];
    // The remainder keeps the number to two digits, so the name takes 7 bytes with its terminator.
    std::snprintf(name, sizeof(name), "PIPE%02u", static_cast<unsigned>(pipe % 100));
    return name;
}

std::string EndpointText(uint8_t address) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", static_cast<unsigned>(address));
    return text;
}

// With bulk endpoints 0x81 and 0x02 and the override 00=0x02, PIPE00 gets 0x02 and PIPE01 gets
// 0x81.
PipeMap ResolvePipes(const UsbInterfaceInfo& interface, const std::vector<PipeOverride>& overrides,
                     std::vector<std::string>* warnings) {
    PipeMap pipes;
    std::set<uint8_t> overridden;
    std::set<uint8_t> taken;
    for (const PipeOverride& entry : overrides) {
        // Noted before the lookup, so a pipe whose override fails stays unserved and is not given
        // another endpoint below.
        overridden.insert(entry.pipe);
        const UsbEndpointInfo* endpoint = FindBulkEndpoint(interface, entry.endpoint);
        if (endpoint == nullptr) {
            warnings->push_back(PipeName(entry.pipe) + " is not served: interface " +
                                std::to_string(interface.number) + " has no bulk endpoint " +
                                EndpointText(entry.endpoint));
            continue;
        }
        pipes[PipeName(entry.pipe)] = *endpoint;
        taken.insert(endpoint->address);
    }
    uint8_t next = 0;
    for (const UsbEndpointInfo& endpoint : interface.endpoints) {
        if (!endpoint.IsBulk() || taken.count(endpoint.address) != 0) {
            continue;
        }
        while (overridden.count(next) != 0) {
            ++next;
        }
        // PipeName would turn 100 into PIPE00 again, so endpoints beyond pipe 99 get no pipe.
        if (next > 99) {
            break;
        }
        pipes[PipeName(next++)] = endpoint;
    }
    return pipes;
}

}  // namespace qx::usbbridge

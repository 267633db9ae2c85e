// Which bulk endpoint serves which bridge pipe: the interface's bulk endpoints in descriptor
// order (PIPE00 the first, PIPE01 the second, ...), with --pipe NN=EP taking precedence.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/quenstral-usb-bridge/usb_backend.h"

namespace qx::usbbridge {

struct PipeOverride {
    uint8_t pipe = 0;      // NN of PIPEnn
    uint8_t endpoint = 0;  // endpoint address
};

// "0x81", "81", "0X2" -> value; false when text is not hex or does not fit in max.
bool ParseHexNumber(const std::string& text, uint32_t max, uint32_t* out);

// "NN=EP": NN two decimal digits, EP an endpoint address in hex (1 to 15, bit 7 for IN).
bool ParsePipeOverride(const std::string& text, PipeOverride* out, std::string* error);

std::string PipeName(uint8_t pipe);
std::string EndpointText(uint8_t address);

// Pipe name -> its endpoint.
using PipeMap = std::map<std::string, UsbEndpointInfo>;

// The overrides first (an endpoint the interface lacks as a bulk endpoint is left out with a
// warning); then pipes 00, 01, ... not overridden take the bulk endpoints no override took,
// in descriptor order.
PipeMap ResolvePipes(const UsbInterfaceInfo& interface, const std::vector<PipeOverride>& overrides,
                     std::vector<std::string>* warnings);

}  // namespace qx::usbbridge

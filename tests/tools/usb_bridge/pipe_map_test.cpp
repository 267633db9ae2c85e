// Tests of --pipe parsing and of matching pipes to an interface's bulk endpoints.
#include "tools/quenstral-usb-bridge/pipe_map.h"

#include <gtest/gtest.h>

namespace qx::usbbridge {
namespace {

// Checks the steps from --pipe text to a finished pipe map with tables of inputs and expected
// results. ParsePipeOverride and ParseHexNumber are tested on their own, with a focus on what they
// refuse. ResolvePipes is then given endpoint lists and ready-made overrides, and its result is
// compared by pipe name and endpoint address.
struct OverrideCase {
    const char* text;
    bool ok;
    uint8_t pipe;
    uint8_t endpoint;
};

TEST(ParsePipeOverrideTest, AcceptsTwoDigitPipesAndEndpointAddressesOnly) {
    // The pipe is decimal and the endpoint hexadecimal: 17=0X8f is pipe 17, not 23, and 01=2 is
    // endpoint 0x02. 0x80 and 0x00 are refused for having endpoint number 0 in the low four bits,
    // 0x91 for setting bit 0x10 outside number and direction, and 0x181 for not fitting a byte.
    const OverrideCase cases[] = {
        {"00=0x81", true, 0, 0x81}, {"01=2", true, 1, 0x02},   {"17=0X8f", true, 17, 0x8f},
        {"1=0x81", false, 0, 0},    {"000=0x81", false, 0, 0}, {"ab=0x81", false, 0, 0},
        {"00", false, 0, 0},        {"00=", false, 0, 0},      {"00=0x", false, 0, 0},
        {"00=0x80", false, 0, 0},   {"00=0x00", false, 0, 0},  {"00=0x91", false, 0, 0},
        {"00=0x181", false, 0, 0},  {"00=-1", false, 0, 0},    {"00=0x8g", false, 0, 0},
    };
    for (const OverrideCase& c : cases) {
        PipeOverride parsed;
        std::string error;
        EXPECT_EQ(ParsePipeOverride(c.text, &parsed, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed.pipe, c.pipe) << c.text;
            EXPECT_EQ(parsed.endpoint, c.endpoint) << c.text;
        } else {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

TEST(ParseHexNumberTest, RefusesValuesBeyondTheLimit) {
    uint32_t value = 0;
    EXPECT_TRUE(ParseHexNumber("0xffff", 0xFFFF, &value));
    EXPECT_EQ(value, 0xFFFFu);
    // The limit itself is accepted and one more is not: 10000 is read as 0x10000.
    EXPECT_FALSE(ParseHexNumber("10000", 0xFFFF, &value));
    // Nine digits overflow 32 bits. Cut down to 0x23456789 the value would pass the limit, so the
    // overflow has to be noticed.
    EXPECT_FALSE(ParseHexNumber("123456789", 0xFFFFFFFF, &value));
    EXPECT_FALSE(ParseHexNumber("", 0xFFFF, &value));
}

UsbEndpointInfo Bulk(uint8_t address) {
    return {address, kTransferTypeBulk, 64};
}

UsbEndpointInfo Interrupt(uint8_t address) {
    return {address, 0x03, 8};
}

struct ResolveCase {
    const char* name;
    std::vector<UsbEndpointInfo> endpoints;
    std::vector<PipeOverride> overrides;
    std::map<std::string, uint8_t> expected;
    size_t warnings;
};

TEST(ResolvePipesTest, MapsBulkEndpointsInOrderAfterOverrides) {
    // Overrides claim their pipe and endpoint first, then the remaining endpoints fill the free
    // pipe numbers in order. With pipe 1 on 0x83, 0x81 becomes PIPE00 and 0x02 skips to PIPE02. An
    // override that cannot be met still uses up its number: PIPE00 stays absent, 0x81 moves to
    // PIPE01, and one warning is given.
    const ResolveCase cases[] = {
        {"descriptor order", {Bulk(0x81), Bulk(0x02)}, {}, {{"PIPE00", 0x81}, {"PIPE01", 0x02}}, 0},
        {"interrupt endpoints are no pipes",
         {Interrupt(0x83), Bulk(0x81), Bulk(0x02)},
         {},
         {{"PIPE00", 0x81}, {"PIPE01", 0x02}},
         0},
        {"both overridden",
         {Bulk(0x01), Bulk(0x82)},
         {{0, 0x82}, {1, 0x01}},
         {{"PIPE00", 0x82}, {"PIPE01", 0x01}},
         0},
        {"one override leaves the other endpoint to the next pipe",
         {Bulk(0x01), Bulk(0x82)},
         {{0, 0x82}},
         {{"PIPE00", 0x82}, {"PIPE01", 0x01}},
         0},
        {"override of a later pipe",
         {Bulk(0x81), Bulk(0x02), Bulk(0x83)},
         {{1, 0x83}},
         {{"PIPE00", 0x81}, {"PIPE01", 0x83}, {"PIPE02", 0x02}},
         0},
        {"endpoint the interface lacks",
         {Bulk(0x81), Bulk(0x02)},
         {{0, 0x84}},
         {{"PIPE01", 0x81}, {"PIPE02", 0x02}},
         1},
        {"override onto an interrupt endpoint", {Interrupt(0x83)}, {{0, 0x83}}, {}, 1},
    };
    for (const ResolveCase& c : cases) {
        UsbInterfaceInfo interface { 0, c.endpoints };
        std::vector<std::string> warnings;
        PipeMap pipes = ResolvePipes(interface, c.overrides, &warnings);
        // Reduced to names and addresses, so a missing or an extra pipe shows up as a difference.
        std::map<std::string, uint8_t> got;
        for (const auto& [name, endpoint] : pipes) {
            got[name] = endpoint.address;
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(warnings.size(), c.warnings) << c.name;
    }
}

}  // namespace
}  // namespace qx::usbbridge

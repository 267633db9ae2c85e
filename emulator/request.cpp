// Parsing and checking of the receiver's requests: version query, restart, prep, data
// message header and flash command.
#include "emulator/request.h"

#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"

namespace qx::emu {

namespace {

// Turns the bytes of one write into a HostRequest and says in one line what is wrong with it.
// ParseHostRequest copies out the little-endian fields that the write is long enough to hold, then
// Classify picks the kind from the command and sub-command and runs that kind's check. A check
// returns an empty string for a well-formed request, else the first problem it finds, which
// Classify stores in the request. No state is kept between calls, so matching one request against
// an earlier one is left to the caller.
std::string Expected(const char* field, uint32_t got, uint32_t want) {
    return std::string(field) + " " + std::to_string(got) + ", expected " + std::to_string(want);
}

// The checks shared by the fixed-size requests: write length and length word.
std::string CheckSize(size_t length, uint32_t lengthWord, uint32_t size) {
    // The real length is compared before the length word, so a 10-byte write whose word says 8 is
    // reported as "write of 10, expected 8 bytes".
    if (length != size) {
        return Expected("write of", static_cast<uint32_t>(length), size) + " bytes";
    }
    if (lengthWord != size) {
        return Expected("length word", lengthWord, size);
    }
    return "";
}

std::string CheckVersionQuery(const HostRequest& r, size_t length) {
    std::string problem = CheckSize(length, r.lengthWord, 8);
    // Each later test runs only while problem is empty, so the first mismatch is the one reported
    // and a wrong size hides the rest.
    if (problem.empty() && r.subCommand != 0) {
        problem = Expected("sub-command", r.subCommand, 0);
    }
    if (problem.empty() && r.argument != 3) {
        problem = Expected("argument", r.argument, 3);
    }
    return problem;
}

// Six bytes end at the sub-command, so there is no argument or image length to check here.
std::string CheckRestart(const HostRequest& r, size_t length) {
    std::string problem = CheckSize(length, r.lengthWord, 6);
    if (problem.empty() && r.subCommand != 0) {
        problem = Expected("sub-command", r.subCommand, 0);
    }
    return problem;
}

std::string CheckImageLength(uint32_t imageLength) {
    if (imageLength == 0) {
        return "image length 0";
    }
    // Exactly 33554432 bytes still passes. This limit also keeps the sum of image length and
    // header size in CheckDataHeader from wrapping round 32 bits.
    if (imageLength > kMaxImageBytes) {
        return "image length " + std::to_string(imageLength) + " is over the receiver's " +
               std::to_string(kMaxImageBytes);
    }
    return "";
}

std::string CheckPrep(const HostRequest& r, size_t length) {
    std::string problem = CheckSize(length, r.lengthWord, 12);
    if (problem.empty() && r.argument != 0) {
        problem = Expected("reserved field", r.argument, 0);
    }
    return problem.empty() ? CheckImageLength(r.imageLength) : problem;
}

std::string CheckDataHeader(const HostRequest& r, size_t length) {
    // This has to come first: under 12 bytes the image length was never read, and the subtraction
    // of the header size further down would wrap below zero.
    if (length < kDataHeaderSize) {
        return "first data write of " + std::to_string(length) + " bytes is shorter than its " +
               std::to_string(kDataHeaderSize) + "-byte header";
    }
    if (length > kMaxDataWrite) {
        return "first data write of " + std::to_string(length) + " bytes is over " +
               std::to_string(kMaxDataWrite);
    }
    if (r.argument != 0) {
        return Expected("reserved field", r.argument, 0);
    }
    std::string problem = CheckImageLength(r.imageLength);
    if (!problem.empty()) {
        return problem;
    }
    // The length word covers the whole message, not just this write: a 100000-byte image needs
    // 100012, although this first write can carry at most 59988 of its bytes.
    if (r.lengthWord != r.imageLength + kDataHeaderSize) {
        return Expected("length word", r.lengthWord, r.imageLength + kDataHeaderSize);
    }
    // A first write may carry the whole image or none of it: for a 100-byte image, lengths 12 to
    // 112 pass and 113 is refused.
    if (length - kDataHeaderSize > r.imageLength) {
        return "first data write carries " + std::to_string(length - kDataHeaderSize) +
               " image bytes, more than the image's " + std::to_string(r.imageLength);
    }
    return "";
}

std::string CheckFlash(const HostRequest& r, size_t length) {
    return CheckSize(length, r.lengthWord, 8);
}

// Commands 2 and 8 fix the kind alone, so a wrong sub-command there is left to the check; for
// command 5 the sub-command selects the kind. Anything else stays kUnknown with a problem set.
void Classify(HostRequest* r, size_t length) {
    if (r->command == 2) {
        r->kind = RequestKind::kVersionQuery;
        r->problem = CheckVersionQuery(*r, length);
    } else if (r->command == 8) {
        r->kind = RequestKind::kRestart;
        r->problem = CheckRestart(*r, length);
    } else if (r->command == 5 && r->subCommand == 0) {
        r->kind = RequestKind::kPrep;
        r->problem = CheckPrep(*r, length);
    } else if (r->command == 5 && r->subCommand == 1) {
        r->kind = RequestKind::kDataHeader;
        r->problem = CheckDataHeader(*r, length);
    } else if (r->command == 5 && r->subCommand == 2) {
        r->kind = RequestKind::kFlash;
        r->problem = CheckFlash(*r, length);
    } else if (r->command == 5) {
        r->problem = "command 5 with unknown sub-command " + std::to_string(r->subCommand);
    } else {
        r->problem = "unknown command " + std::to_string(r->command);
    }
}

}  // namespace

HostRequest ParseHostRequest(const uint8_t* data, size_t length) {
    HostRequest request;
    if (length < 6) {
        request.problem =
            "write of " + std::to_string(length) + " bytes is too short for a request (at least 6)";
        return request;
    }
    request.lengthWord = qx::ReadLe32(data);
    request.command = data[4];
    request.subCommand = data[5];
    // A field is read only when all its bytes are there, else it stays 0. The size checks come
    // before any use of it, so a short prep is reported by its length, not as "image length 0".
    if (length >= 8) {
        request.argument = qx::ReadLe16(data + 6);
    }
    if (length >= 12) {
        request.imageLength = qx::ReadLe32(data + 8);
    }
    Classify(&request, length);
    return request;
}

const char* RequestName(RequestKind kind) {
    switch (kind) {
        case RequestKind::kVersionQuery:
            return "version query";
        case RequestKind::kRestart:
            return "restart request";
        case RequestKind::kPrep:
            return "prep request";
        case RequestKind::kDataHeader:
            return "data message";
        case RequestKind::kFlash:
            return "flash command";
        case RequestKind::kUnknown:
            break;
    }
    return "request";
}

}  // namespace qx::emu

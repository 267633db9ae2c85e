// Finding the signature record in a plain record list, and whether it stands where a signed
// package has it: the one signature record, last before the end marker, which ends the payload.
#pragma once
#include <cstdint>
#include <string>

#include "package/signature_record.h"

enum class Placement {
    kNone,     // nothing in the list is or begins like a signature record: an unsigned package
    kFound,    // one well-formed record, last before the end marker at the end of the payload
    kDamaged,  // a signature record (or the remains of one) that a signed package cannot have
};

struct SignaturePlacement {
    Placement placement = Placement::kNone;
    int64_t offset = -1;     // of the record (kFound), or of the faulty record (kDamaged)
    SignatureRecord record;  // kFound
    // kFound: whether the top-level walk from the start of the list arrives at the record.
    bool reachedByWalk = false;
    std::string fault;  // kDamaged: one line, offsets included
};

// Looks for the signature record in the length bytes of a plain record list. The last
// SIGNATURE_RECORD_BYTES + 4 bytes are examined even when the records before them are
// broken, so a change anywhere before the record cannot make a signed package look unsigned.
// Reads nothing outside [payload, payload + length).
SignaturePlacement LocateSignature(const uint8_t* payload, uint32_t length);

// What the two reporters share: event names and one-line texts.
#include "tools/quenstral-flash/reporter.h"

#include <cctype>

#include "flash/flash_events.h"

namespace qx::flashtool {

// Turns engine events and image contexts into the words and views that reporters show. The name
// depends on the event alone, while the phase is state that the caller keeps between events and
// hands back in. The remaining helpers shape free text for a single line or sentence.
const char* EventName(const EngineEvent& event) {
    switch (event.code) {
        case FLASH_EVENT_GROUP_END:
            return "group-end";
        case FLASH_EVENT_STARTED:
            return event.hasText ? "sending" : "begin";
        case FLASH_EVENT_PROGRESS:
            return "progress";
        case FLASH_EVENT_FAILED:
            return "failed";
        case FLASH_EVENT_FLASHED:
            return "flashed";
        case FLASH_EVENT_FLASHING:
            return "flashing";
        default:
            return "event";
    }
}

// A progress or group-end event takes the default, so an image stays in "sending" or "programming"
// until an event moves it on.
const char* PhaseAfter(const EngineEvent& event, const char* current) {
    switch (event.code) {
        case FLASH_EVENT_STARTED:
            return "sending";
        case FLASH_EVENT_FLASHING:
            return "programming";
        case FLASH_EVENT_FLASHED:
            return "flashed";
        case FLASH_EVENT_FAILED:
            return "failed";
        default:
            return current;
    }
}

ProgressView ProgressViewOf(const ImageContext& c, const char* phase) {
    // Not checked for null: the context must carry a progress.
    const UpgradeProgress& p = *c.progress;
    return {.percent = p.Percent(),
            .image = c.image,
            .imageNumber = c.number,
            .imageCount = c.count,
            .sent = p.ImageSent(),
            .length = p.ImageLength(),
            .elapsedMs = c.elapsedMs,
            .phase = phase,
            .bytesPerSecond = p.BytesPerSecond(),
            .secondsLeft = p.SecondsLeft()};
}

std::string OneLine(const std::string& text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Leading blanks leave this false, and a pending blank is written only before a
            // further character, so "  a \n b " gives "a b".
            blank = !line.empty();
            continue;
        }
        if (blank) {
            line += ' ';
            blank = false;
        }
        line += c;
    }
    return line;
}

std::string Capitalized(std::string text) {
    if (!text.empty()) {
        // toupper is undefined for a negative char, hence the unsigned char.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace qx::flashtool

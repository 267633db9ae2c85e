// What programming does on the receiver: the faults that stop it, the remote control's LCD
// while it runs, and the image recorded (or the failure said) when it ends.
#include "emulator/emulator_impl.h"

#include "bytes/hex_text.h"

namespace qx::emu {

namespace {

bool IsRemoteType(uint32_t type) {
    return type >= 3 && type <= 6;
}

}  // namespace

void Emulator::Impl::StartProgramming(const ImageToProgram& image) {
    std::string version =
        image.headerVersion ? "version " + VersionText(*image.headerVersion) : "no version header";
    output_.Say("programming image type " + std::to_string(image.type) + ": " +
                std::to_string(image.length) + " bytes, md5 " + HexText(image.md5.data(), 16) +
                ", " + version);
    if (image.headerType && *image.headerType != image.type) {
        output_.Say("note: the image's header says type " + std::to_string(*image.headerType));
    }
    if (FaultFires(FaultStep::kUnplugDuringProgramming)) {
        plugging_.UnplugLater(programmer_.DurationMs() / 2, "unplugged during programming");
        return;
    }
    if (FaultFires(FaultStep::kFlashNoReply)) {
        // The flash command was taken; programming never reports back and nothing changes.
        receiver_.FinishProgramming(kReplyProgramFailed);
        return;
    }
    programmer_.Start(image);
}

// Each of the ten steps shows on the remote control's LCD when the image is the remote's.
void Emulator::Impl::ProgramStep(const ImageToProgram& image, uint32_t step) {
    if (IsRemoteType(image.type) && state_.remote) {
        std::string bar(step, '#');
        bar.resize(10, '.');
        output_.Say("remote control LCD: [" + bar + "] " + std::to_string(step * 10) + "%");
    }
    if (step == 10) {
        FinishProgramming(image);
    }
}

void Emulator::Impl::FinishProgramming(const ImageToProgram& image) {
    uint8_t status = kReplyOk;
    if (FaultFires(FaultStep::kFlashStatus)) {
        status = kReplyProgramFailed;
    } else if (IsRemoteType(image.type) && !state_.remote) {
        status = kReplyNoRemote;
        output_.Say("no remote control to take image type " + std::to_string(image.type));
    }
    if (status == kReplyOk) {
        RecordProgrammed(&state_, image.type,
                         {image.length, HexText(image.md5.data(), 16), image.headerVersion});
        ++counters_.imagesProgrammed;
        SaveStateLocked();
        output_.Say("programmed image type " + std::to_string(image.type));
    } else {
        output_.Say("programming image type " + std::to_string(image.type) + " failed, status " +
                    std::to_string(status));
    }
    replies_.Push(receiver_.FinishProgramming(status));
}

}  // namespace qx::emu

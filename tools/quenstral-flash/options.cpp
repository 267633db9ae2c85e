// The command line of quenstral-flash, parsed with CLI11.
#include "tools/quenstral-flash/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <iostream>

#include "tools/quenstral-flash/exit_codes.h"
#include "tools/text/terminal_text.h"

namespace qx::flashtool {

namespace {

// A device name on the bridge: 1 to 32 letters, digits, - and _.
std::string CheckDeviceName(const std::string& name) {
    // CLI11 takes an empty return as acceptance and any other string as the error to show.
    // "QXUSB-0" passes with 7 characters; an empty name, "a/b" and a name of 33 letters are
    // refused.
    bool ok = !name.empty() && name.size() <= 32;
    for (char c : name) {
        // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can
        // be.
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    }
    return ok ? std::string() : "a device name is 1 to 32 letters, digits, - and _";
}

// Of --device, --all and --list at most one may be given; a second one is a parse error and so
// ends in kExitUsage.
void AddDeviceOptions(CLI::App& app, FlashOptions& o) {
    // The captured default is what --help shows. It does not count as given, so --all or --list
    // alone does not clash with it.
    CLI::Option* device =
        app.add_option("-d,--device", o.device, "the receiver's device name on the bridge")
            ->check(CheckDeviceName)
            ->capture_default_str();
    CLI::Option* all = app.add_flag("-a,--all", o.all,
                                    "upgrade every receiver on the bridge at once, each on its "
                                    "own, and end with a table of them all");
    // CLI11 records an exclusion on both options, so it holds in whichever order they are typed.
    all->excludes(device);
    CLI::Option* list = app.add_flag("-l,--list", o.list,
                                     "list the receivers on the bridge with their versions "
                                     "(needs no package), and nothing else");
    list->excludes(all)->excludes(device);
    // The range starts at 1, so an explicit 0 is refused; the field's 0, for no waiting, is
    // reached only by leaving the option out.
    app.add_option("--wait-for-receiver", o.waitForReceiverSeconds,
                   "wait up to SECONDS for the receiver to be plugged in before asking it "
                   "anything (with --all: for the first one)")
        ->check(CLI::Range(1u, 3600u));
}

// CLI11 keeps references to the fields of o and writes them during the parse, so o must stay alive
// until that is over. PACKAGE has no dashes and is therefore positional.
void AddOptions(CLI::App& app, FlashOptions& o) {
    app.add_option("PACKAGE", o.package,
                   "file ending in a firmware package (default: the package appended to this "
                   "program, else to quenstral-upgrade beside it)");
    app.add_flag("-y,--yes", o.yes, "flash without asking");
    app.add_flag("-f,--force", o.force,
                 "flash even when up to date, or when no remote control is reported (never "
                 "a downgrade: see --allow-older)");
    app.add_flag("--allow-older", o.allowOlder,
                 "flash even when that puts older firmware on the receiver or its remote "
                 "control than it runs (a downgrade)");
    app.add_flag("-n,--dry-run", o.dryRun,
                 "decide and say what would be done; send nothing but the version query");
    app.add_flag("--json", o.json, "print one JSON object a line for every step and event");
    app.add_flag("--require-signature", o.requireSignature,
                 "refuse a package that carries no signature (as require-signature = yes in "
                 "/etc/quenstral/flash.conf does)");
    // Accepts 1 to 3600, so 3601 is a usage error; the default shown in the help is read from the
    // field.
    app.add_option("--wait", o.waitSeconds,
                   "seconds to wait for the receiver to come back after its restart")
        ->check(CLI::Range(1u, 3600u))
        ->capture_default_str();
    // No default is captured because the field is empty then; the help text describes the
    // directory instead.
    app.add_option("--bridge-dir", o.bridgeDir,
                   "driver bridge directory (default: $XDG_RUNTIME_DIR/qxusb, else "
                   "/tmp/qxusb-UID)");
    AddDeviceOptions(app, o);
    app.add_flag("-V,--version", o.version,
                 "say this program's version and the versions of the package it would use");
}

}  // namespace

// The numbers are typed out by hand and nothing ties them to the constants in exit_codes.h, so a
// change to either must be made in both.
const char* ExitCodeHelp() {
    return "Exit codes:\n"
           "  0    upgraded and confirmed, or nothing to do (with --dry-run: an upgrade\n"
           "       would go ahead, or nothing to do)\n"
           "  1    not upgraded: a flash failed, the receiver did not come back with the\n"
           "       package's versions, no remote control is reported, it would be a\n"
           "       downgrade, the question was not answered yes, or a signal (SIGINT,\n"
           "       SIGTERM, SIGHUP) stopped the upgrade between two images; with --all: a\n"
           "       receiver did not end upgraded and confirmed or up to date\n"
           "  2    usage: a bad command line, or no terminal to ask on and no --yes\n"
           "  3    no receiver: it cannot be opened, or does not answer the version query\n"
           "       (with --all or --list: none is on the bridge)\n"
           "  4    no usable package: none found, unreadable, without both a receiver\n"
           "       group and a remote-control group, with a signature that does not verify\n"
           "       (a bad signature, an unknown key, a damaged signature record), or\n"
           "       unsigned while a signature is required\n"
           "  130  SIGINT, SIGTERM or SIGHUP before the first image was begun";
}

// After a failed parse *options may already hold some of the values, so it is to be used only when
// no value is returned.
std::optional<int> ParseOptions(int argc, const char* const* argv, FlashOptions* options) {
    CLI::App app(
        "Upgrades a Quenstral receiver and its remote control from a terminal: the same "
        "upgrade as quenstral-upgrade, with the same engine.",
        "quenstral-flash");
    // The options must be registered before the parse, which rejects arguments it does not know.
    AddOptions(app, *options);
    app.footer(ExitCodeHelp());
    try {
        // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
        // would be reported as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // The message can quote what was typed, so it is escaped before it reaches the terminal.
        std::cerr << "quenstral-flash: " << qx::tooltext::EscapeForTerminal(error.what())
                  << " (see --help)\n";
        // Replaces the exit code CLI11 would choose for the error, so that scripts see only the
        // codes listed in the help.
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace qx::flashtool

// The command line of quenstral-flash, parsed with CLI11.
#include "tools/quenstral-flash/options.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/quenstral-flash/exit_codes.h"
#include "tools/text/terminal_text.h"

namespace qx::flashtool {

namespace {

void AddOptions(CLI::App& app, FlashOptions& o) {
    app.add_option("PACKAGE", o.package,
                   "file ending in a firmware package (default: the package appended to this "
                   "program, else to quenstral-upgrade beside it)");
    app.add_flag("-y,--yes", o.yes, "flash without asking");
    app.add_flag("-f,--force", o.force,
                 "flash even when nothing is older, or when no remote control is reported");
    app.add_flag("-n,--dry-run", o.dryRun,
                 "decide and say what would be done; send nothing but the version query");
    app.add_flag("--json", o.json, "print one JSON object a line for every step and event");
    app.add_flag("--require-signature", o.requireSignature,
                 "refuse a package that carries no signature (as require-signature = yes in "
                 "/etc/quenstral/flash.conf does)");
    app.add_option("--wait", o.waitSeconds,
                   "seconds to wait for the receiver to come back after its restart")
        ->check(CLI::Range(1u, 3600u))
        ->capture_default_str();
    app.add_option("--bridge-dir", o.bridgeDir,
                   "driver bridge directory (default: $XDG_RUNTIME_DIR/qxusb, else "
                   "/tmp/qxusb-UID)");
}

}  // namespace

const char* ExitCodeHelp() {
    return "Exit codes:\n"
           "  0    upgraded and confirmed, or nothing to do (with --dry-run: an upgrade\n"
           "       would go ahead, or nothing to do)\n"
           "  1    not upgraded: a flash failed, the receiver did not come back with the\n"
           "       package's versions, no remote control is reported, the question was not\n"
           "       answered yes, or a signal (SIGINT, SIGTERM, SIGHUP) stopped the upgrade\n"
           "       between two images\n"
           "  2    usage: a bad command line, or no terminal to ask on and no --yes\n"
           "  3    no receiver: it cannot be opened, or does not answer the version query\n"
           "  4    no usable package: none found, unreadable, without both a receiver\n"
           "       group and a remote-control group, with a signature that does not verify\n"
           "       (a bad signature, an unknown key, a damaged signature record), or\n"
           "       unsigned while a signature is required\n"
           "  130  SIGINT, SIGTERM or SIGHUP before the first image was begun";
}

std::optional<int> ParseOptions(int argc, const char* const* argv, FlashOptions* options) {
    CLI::App app(
        "Upgrades a Quenstral receiver and its remote control from a terminal: the same "
        "upgrade as quenstral-upgrade, with the same engine.",
        "quenstral-flash");
    AddOptions(app, *options);
    app.footer(ExitCodeHelp());
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "quenstral-flash: " << qx::tooltext::EscapeForTerminal(error.what())
                  << " (see --help)\n";
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace qx::flashtool

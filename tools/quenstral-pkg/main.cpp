// quenstral-pkg: builds, inspects, packs, unpacks, attaches and extracts firmware packages.
// Failures print one line on stderr and exit 1; usage errors exit 2.
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/quenstral-pkg/commands.h"
#include "tools/quenstral-pkg/signing_commands.h"
#include "tools/quenstral-pkg/tool_error.h"
#include "tools/text/terminal_text.h"

namespace {

using qx::tooltext::EscapeForTerminal;

// Parses the command line into one Arguments value and hands it to the command named there.
// AddCommands binds the options to the fields, CLI11 fills them during the parse, and Dispatch
// only reads them afterwards. Subcommands share fields such as out and file, which works because a
// run names exactly one subcommand. Usage errors end with exit code 2 in main and exceptions from
// a command with 1; otherwise the command's own result is the exit code.
struct Arguments {
    std::string manifest, file, in, host, package, item, index, out, key;
    std::vector<std::string> trusted;
    bool packed = false;
    bool json = false;
    bool force = false;
    bool allowPartial = false;
    bool replace = false;
};

void AddSigningCommands(CLI::App& app, Arguments& a) {
    CLI::App* keygen = app.add_subcommand("keygen", "Make a signing key pair: BASE.key, BASE.pub");
    keygen->add_option("-o,--output", a.out, "BASE of the two files to write")->required();
    keygen->add_flag("--force", a.force, "Replace key files that exist");

    CLI::App* sign = app.add_subcommand("sign", "Add or replace the package's signature record");
    sign->add_option("--key", a.key, "Private key file (.key)")->required();
    sign->add_option("PKG", a.in, "File ending in the package to sign")->required();
    // Not required, unlike the output of the other commands: left out, it reaches RunSign as an
    // empty string.
    sign->add_option("-o,--output", a.out, "File to write (default: PKG, in place)");

    // The code 3 comes from RunVerify as its result and passes through Dispatch and main
    // unchanged, while a thrown failure gives 1.
    CLI::App* verify = app.add_subcommand(
        "verify", "Check the signature: 0 trusted, 1 bad or unknown key, 3 unsigned");
    verify->add_option("--trust", a.trusted, "Public key file (.pub) to trust; may repeat");
    verify->add_option("PKG", a.file, "File ending in a package")->required();
}

void AddCommands(CLI::App& app, Arguments& a) {
    // The names given to add_subcommand are the strings Dispatch compares, so a renamed or new
    // command has to be changed in both places.
    CLI::App* build = app.add_subcommand("build", "Build a package from a JSON manifest");
    build->add_option("MANIFEST", a.manifest, "Manifest of the record list")->required();
    build->add_option("-o,--output", a.out, "Package file to write")->required();
    build->add_flag("--packed", a.packed, "Write a packed (PKG1) package");
    build->add_flag("--allow-partial", a.allowPartial,
                    "Build a package without a receiver group or a remote-control group, "
                    "which the utilities refuse (for tests)");

    CLI::App* inspect = app.add_subcommand("inspect", "Show the package at the end of a file");
    inspect->add_option("FILE", a.file, "File ending in a package")->required();
    inspect->add_flag("--json", a.json, "Print one JSON object");

    CLI::App* pack = app.add_subcommand("pack", "Turn a plain package into a packed one");
    pack->add_option("IN", a.in, "Plain package")->required();
    pack->add_option("-o,--output", a.out, "Packed package to write")->required();

    CLI::App* unpack = app.add_subcommand("unpack", "Turn a packed package into a plain one");
    unpack->add_option("IN", a.in, "Packed package")->required();
    unpack->add_option("-o,--output", a.out, "Plain package to write")->required();

    CLI::App* attach = app.add_subcommand("attach", "Append a package to a copy of a host file");
    attach->add_option("HOST", a.host, "Host file, for example an executable")->required();
    attach->add_option("PKG", a.package, "File ending in the package to append")->required();
    attach->add_option("-o,--output", a.out, "File to write")->required();
    attach->add_flag("--replace", a.replace,
                     "Put the package in place of the one HOST already ends in");

    CLI::App* extract = app.add_subcommand("extract", "Write the data of one item");
    extract->add_option("FILE", a.file, "File ending in a package")->required();
    // Neither ITEM nor --index is marked required, since either one will do; excludes refuses the
    // two together and the callback below refuses their absence.
    CLI::Option* item = extract->add_option("ITEM", a.item, "Item path, as Group/Item");
    CLI::Option* index = extract->add_option(
        "--index", a.index, "The item's index path, as inspect prints it (0/1), instead of ITEM");
    item->excludes(index);
    extract->parse_complete_callback([&a] {
        // Looks at the values and not at whether the options were given, so an empty ITEM is
        // refused too; RunExtract would take it as a sign to use the index. RequiredError is a
        // ParseError, so main reports it as a usage error.
        if (a.item.empty() && a.index.empty()) {
            throw CLI::RequiredError("ITEM or --index");
        }
    });
    extract->add_option("-o,--output", a.out, "File to write (not FILE itself)")->required();
    AddSigningCommands(app, a);
    // Exactly one subcommand; Dispatch relies on this when it takes the front of the list without
    // checking that there is one.
    app.require_subcommand(1);
}

int Dispatch(const CLI::App& app, const Arguments& a) {
    // get_subcommands gives the subcommands found in the parse, not all those defined.
    const std::string name = app.get_subcommands().front()->get_name();
    if (name == "build") {
        return RunBuild(a.manifest, a.out, a.packed, a.allowPartial);
    }
    if (name == "inspect") {
        return RunInspect(a.file, a.json);
    }
    if (name == "pack") {
        return RunPack(a.in, a.out);
    }
    if (name == "unpack") {
        return RunUnpack(a.in, a.out);
    }
    if (name == "attach") {
        return RunAttach(a.host, a.package, a.out, a.replace);
    }
    if (name == "keygen") {
        return RunKeygen(a.out, a.force);
    }
    if (name == "sign") {
        return RunSign(a.key, a.in, a.out);
    }
    if (name == "verify") {
        return RunVerify(a.trusted, a.file);
    }
    // Only extract is left by now; a command defined above without its own branch here would run
    // as extract.
    return RunExtract(a.file, a.item, a.index, a.out);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Builds, inspects, packs, unpacks, attaches, extracts and signs firmware packages",
                 "quenstral-pkg");
    // The same options on every system: "/name" is a path, never an option as CLI11 would
    // take it on Windows.
    app.allow_windows_style_options(false);
    app.set_version_flag("-V,--version", std::string("quenstral-pkg ") + QX_VERSION);
    // The options hold references to these fields, so the struct has to live in main until the
    // parse is over.
    Arguments arguments;
    AddCommands(app, arguments);
    try {
        // CLI11 reports requests for help and the version by throwing. Their types derive from
        // ParseError, so their handlers must stand before its handler, or --help would be printed
        // as a usage error and exit with 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        // The message may quote what the user typed, so it is escaped before it reaches the
        // terminal.
        std::cerr << "quenstral-pkg: " << EscapeForTerminal(error.what()) << " (see --help)\n";
        return 2;
    }
    try {
        // A separate try block keeps the exit codes apart: by now the command line is accepted,
        // and what a command throws is a failure of its work. Catching std::exception also covers
        // errors from the standard library, such as running out of memory.
        return Dispatch(app, arguments);
    } catch (const std::exception& error) {
        // Paths, item names and what a package holds are in the message: printed escaped.
        std::cerr << "quenstral-pkg: " << EscapeForTerminal(error.what()) << "\n";
        return 1;
    }
}

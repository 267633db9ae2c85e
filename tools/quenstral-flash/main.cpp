// quenstral-flash: the firmware upgrade of quenstral-upgrade, from a terminal, for scripts
// and machines without a desktop. Exit codes: tools/quenstral-flash/exit_codes.h.
#include <exception>
#include <iostream>

#include "platform/os/terminal.h"
#include "tools/quenstral-flash/exit_codes.h"
#include "tools/quenstral-flash/options.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/quenstral-flash/stop_requests.h"
#include "tools/quenstral-flash/upgrade.h"
#include "tools/quenstral-flash/version_text.h"
#include "tools/text/terminal_text.h"

namespace {

using namespace qx::flashtool;

std::unique_ptr<Reporter> MakeReporter(const FlashOptions& options) {
    ReportSink sink{.out = std::cout, .err = std::cerr};
    if (options.json) {
        return MakeJsonReporter(sink);
    }
    bool live = qx::os::StdoutIsTerminal();
    return MakeTextReporter(sink, live, live ? qx::os::StdoutColumns() : 80);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that only the signal thread takes SIGINT, SIGTERM, SIGHUP.
    if (!StartStopRequests()) {
        std::cerr << "quenstral-flash: cannot take over SIGINT, SIGTERM and SIGHUP\n";
        return kExitNotUpgraded;
    }
    qx::os::IgnoreBrokenPipe();
    FlashOptions options;
    if (auto exit = ParseOptions(argc, argv, &options)) {
        return *exit;
    }
    try {
        if (options.version) {
            std::cout << VersionText(options.package) << std::flush;
            return kExitOk;
        }
        std::unique_ptr<Reporter> reporter = MakeReporter(options);
        return RunUpgrade(options, *reporter, std::cin);
    } catch (const std::exception& error) {
        std::cerr << "quenstral-flash: " << qx::tooltext::EscapeForTerminal(error.what()) << "\n";
        return kExitNotUpgraded;
    }
}

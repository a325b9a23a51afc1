// The program: its own options, the command line parsed through the command
// table, --help and --version, and how a run ends: what it printed let out
// only once its board is kept, its failure said in one line, its exit code.
#include "tools/Krvctl.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board/BoardOpening.h"
#include "link/LinkTrace.h"
#include "tools/CommandError.h"
#include "tools/CommandTable.h"
#include "platform/Interrupts.h"
#include "tools/Invocation.h"
#include "tools/Runner.h"

// The version --version prints is the CMake project's, handed in by the build.
#ifndef KRVCTL_VERSION
#error "KRVCTL_VERSION must be defined by the build (the CMake project version)"
#endif

namespace krvctl {

int runKrvctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
    GlobalOptions options;
    Invocation call;
    CLI::App app{"krvctl: the KRV610H38 evaluation board from the command line.\n"
                 "Exit codes: 0 success, 1 the board refused, did not answer or is absent (or a file failed, "
                 "or the simulated board's state could not be kept), 2 usage error, 130 or 143 a batch "
                 "stopped by SIGINT or SIGTERM."};
    app.name("krvctl");
    app.set_version_flag("--version", std::string("krvctl ") + KRVCTL_VERSION, "print krvctl's version");
    app.add_flag("--simulate", options.simulate,
                 "use the built-in simulated board (kept between runs in a state file)");
    app.add_option("--device", options.device,
                   "the bridge as list names it: its hidraw node, or its interface path on Windows "
                   "(default: the first bridge found)");
    app.add_flag("--json", options.json,
                 "print results as JSON (a command that only changes the board prints nothing either way)");
    app.add_flag("--verbose", options.verbose, "print the link diagnostics on standard output");
    app.add_option("--trace", options.traceFile, "write every report to and from the bridge to FILE")
        ->type_name("FILE");
    app.fallthrough();
    app.footer("Run krvctl COMMAND --help for a command's arguments and an example.\n\nExample:\n"
               "  krvctl --simulate switch 2 1,2 on && krvctl --simulate --json status 2");
    addCommands(app, call, false);

    // An unknown command is named rather than reported as a missing one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device" || args[i] == "--trace") {
            ++i;
            continue;
        }
        if (args[i].rfind("-", 0) == 0) continue;
        if (!findCommand(args[i])) {
            err << "krvctl: unknown command \"" << args[i] << "\" (krvctl --help lists them)\n";
            return EXIT_USAGE;
        }
        break;
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // The help of the command asked about, else the program's.
        const std::vector<CLI::App*> asked = app.get_subcommands();
        out << (asked.empty() ? app.help() : asked.front()->help());
        return EXIT_OK;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return EXIT_OK;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << '\n';
        return EXIT_OK;
    } catch (const CLI::ParseError& e) {
        err << "krvctl: " << e.what() << '\n';
        return EXIT_USAGE;
    }

    if (!options.traceFile.empty()) {
        options.trace = std::make_shared<LinkTrace>(LinkTraceOrigin{std::string("krvctl ") + KRVCTL_VERSION, options.simulate});
        if (const std::optional<std::string> problem = options.trace->writeToFile(options.traceFile)) {
            err << "krvctl: " << *problem << '\n';
            return EXIT_BOARD;
        }
    }
    showLinkDiagnostics(options.verbose);
    installInterruptHandlers();
    Runner runner(options, out, err, in);
    std::optional<CommandError> failure;
    try {
        runner.run(call);
    } catch (const CommandError& e) {
        failure = e;
    }
    // Only a board that is kept has done what the run printed.
    if (const std::optional<std::string> lost = runner.finish()) {
        if (failure)
            failure->message += "; " + *lost;
        else
            failure = CommandError{EXIT_BOARD, *lost};
    } else {
        runner.releaseOutput();
    }
    out.flush();
    // The trace's problems are told once, after what the command said.
    std::optional<std::string> traceProblem;
    if (options.trace) traceProblem = options.trace->closeFile(outputStallLimit());
    if (failure) err << "krvctl: " << call.command << ": " << failure->message << '\n';
    if (traceProblem) err << "krvctl: " << *traceProblem << '\n';
    if (failure) return failure->code;
    return traceProblem ? EXIT_BOARD : EXIT_OK;
}

}  // namespace krvctl

#pragma once
// The command line of the station's non-Qt programs, read by CLI11 the same way in each:
// --help and --version print to standard output and exit 0, and arguments that make no
// command print one line naming the problem, with a hint to --help, and exit EXIT_USAGE.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/BuildVersion.h"
#include "tools/ExitCodes.h"

/// Arguments that parsed but still make no command (two options that exclude each other, an
/// existing file without --force); the program prints it as it prints a parse error.
class tUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// "stationtool line push": the program and the commands chosen on its command line.
inline std::string CommandPath(const CLI::App& app)
{
    std::string path = app.get_name();
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty()) {
        at = at->get_subcommands().front();
        path += " " + at->get_name();
    }
    return path;
}

/// The one line an argument error prints: the command, the problem, where the help is.
inline void PrintUsageError(const CLI::App& app, const std::string& problem)
{
    const std::string path = CommandPath(app);
    std::fprintf(stderr, "%s: %s; see %s --help\n", path.c_str(), problem.c_str(), path.c_str());
}

/// The version line every program prints for --version: "NAME VERSION".
inline std::string VersionLine(const std::string& program)
{
    return program + " " + StationSoftwareVersion();
}

/// --version on the program's app.
inline void AddVersionFlag(CLI::App& app, const std::string& program)
{
    app.set_version_flag("--version", VersionLine(program), "Print the program's version and exit");
}

/// Reads the command line into app. Nothing when the program goes on; else the exit code after
/// --help or --version (printed to standard output) or an error (one line on standard error).
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const CLI::App* at = &app;
        while (!at->get_subcommands().empty())
            at = at->get_subcommands().front();
        // CLI11 checks what is missing before what is left over; a wrong word is the better news.
        const std::vector<std::string> rest = at->remaining();
        if (!dynamic_cast<const CLI::RequiredError*>(&e) || rest.empty())
            PrintUsageError(app, e.what());
        else if (rest.front().rfind("-", 0) == 0)
            PrintUsageError(app, "unknown option \"" + rest.front() + "\"");
        else if (at->get_require_subcommand_min() > 0)
            PrintUsageError(app, "unknown command \"" + rest.front() + "\"");
        else
            PrintUsageError(app, "The following argument was not expected: " + rest.front());
        return EXIT_USAGE;
    }
    return std::nullopt;
}

/// A text option that may not be empty: "--by ''" names no one.
inline const CLI::Validator
    NOT_EMPTY([](const std::string& value) { return value.empty() ? std::string("needs a value") : std::string(); },
              "");

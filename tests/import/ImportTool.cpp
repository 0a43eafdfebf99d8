#include "tests/import/ImportTool.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/model/TestDb.h"

namespace {
constexpr unsigned TOOL_TIME_LIMIT_S = 120;

std::string ReadAll(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

tToolRun RunStationTool(const std::vector<std::string>& arguments)
{
    TempFolder capture("tool-output");
    const std::string out = capture.Path() + "out";
    const std::string err = capture.Path() + "err";
    std::vector<char*> argv{const_cast<char*>(STATIONTOOL)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    tToolRun run;
    const pid_t child = fork();
    if (child == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        alarm(TOOL_TIME_LIMIT_S);  // a hanging tool ends as a crash, never hangs the test
        execv(STATIONTOOL, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = ReadAll(out);
    run.Errors = ReadAll(err);
    return run;
}

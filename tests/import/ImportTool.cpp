/*
 * Runs stationtool as a child process whose standard output and error go to files in a temporary
 * folder. The constructor forks and execs, Running polls without blocking, Finish blocks and then
 * reads both files back, and the destructor kills and reaps a child that was never reaped. FEnded
 * marks that waitpid has reaped the child, so no later call waits on it again.
 */
#include "tests/import/ImportTool.h"

#include <csignal>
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

tStartedTool::tStartedTool(const std::vector<std::string>& arguments)
{
    const std::string out = FCapture.Path() + "out";
    const std::string err = FCapture.Path() + "err";
    std::vector<char*> argv{const_cast<char*>(STATIONTOOL)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        alarm(TOOL_TIME_LIMIT_S);  // a hanging tool ends as a crash, never hangs the test
        execv(STATIONTOOL, argv.data());
        // Reached only when execv fails, so Finish then reports exit code 127.
        _exit(127);
    }
}

tStartedTool::~tStartedTool()
{
    if (FPid > 0 && !FEnded) {
        // The waitpid after the kill reaps the child so it is not left as a zombie.
        kill(FPid, SIGKILL);
        waitpid(FPid, &FStatus, 0);
    }
}

bool tStartedTool::Running()
{
    if (!FEnded && FPid > 0 && waitpid(FPid, &FStatus, WNOHANG) == FPid)
        FEnded = true;
    return !FEnded && FPid > 0;
}

tToolRun tStartedTool::Finish()
{
    if (!FEnded && FPid > 0 && waitpid(FPid, &FStatus, 0) == FPid)
        FEnded = true;
    tToolRun run;
    // A child ended by a signal, such as SIGALRM from the alarm, gives -1.
    run.ExitCode = FEnded && WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
    run.Output = ReadAll(FCapture.Path() + "out");
    run.Errors = ReadAll(FCapture.Path() + "err");
    return run;
}

tToolRun RunStationTool(const std::vector<std::string>& arguments)
{
    return tStartedTool(arguments).Finish();
}

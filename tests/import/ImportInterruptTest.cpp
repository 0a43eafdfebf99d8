// import-paradox stopped by a signal while it works, and the scratch folders of imports that
// died: an interrupted import leaves the station's database folder as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "import/ParadoxLib.h"
#include "tests/import/ImportRig.h"

namespace fs = std::filesystem;

namespace {

constexpr int LONG_TABLE_ROWS = 20000;  ///< enough rows that the import is caught mid-way

// Names are sorted so that the comparisons below do not depend on the order the directory lists
// them in.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A process id that no process has: a child that has ended and been reaped.
pid_t DeadPid()
{
    // The child exits at once and waitpid reaps it, so no process holds its pid any more; the
    // parent returns that pid to name a scratch folder whose owner is gone.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(ImportInterrupted, ASignalStopsTheImportAndRemovesItsScratchFolder)
{
    tImportRig rig;
    // This tColumn of LONG_TABLE_ROWS rows replaces the fixture's own, so the import is still busy
    // when its scratch folder appears.
    tPxTable columns{{{"i_Column_ID", pxfLong, 4}, {"s_Column_U_Name", pxfAlpha, 16}}, {}};
    for (int id = 1; id <= LONG_TABLE_ROWS; ++id)
        columns.Rows.push_back({int64_t{id}, std::string("LINE ") + std::to_string(id)});
    rig.WriteParadox({{"tColumn", columns}});

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempFolder station("import-interrupted");
        const std::string database = station.Path() + "DataBase";
        fs::create_directories(database);
        tStartedTool tool({"import-paradox", rig.Paradox.Path(), station.Path()});
        // The import's scratch folder is .import-<pid> inside DataBase; the loop polls every 200
        // microseconds until the folder exists or the tool has ended.
        const std::string scratch = database + "/.import-" + std::to_string(tool.Pid());
        while (tool.Running() && !fs::exists(scratch))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(tool.Running()) << "the import ended before it could be interrupted";
        kill(tool.Pid(), signal);
        const tToolRun run = tool.Finish();
        // Each signal must end the tool with 128 plus the signal number, e.g. 130 for SIGINT (2),
        // report the interruption, and leave DataBase empty, with neither the scratch folder nor a
        // station.db.
        EXPECT_EQ(run.ExitCode, 128 + signal) << run.Output << run.Errors;
        EXPECT_NE(run.Errors.find("import interrupted"), std::string::npos) << run.Errors;
        EXPECT_EQ(Entries(database), std::vector<std::string>{});
    }
}

TEST(ImportInterrupted, NextImportRemovesScratchFoldersOfDeadImportsOnly)
{
    tImportRig rig;
    rig.WriteParadox();
    const std::string database = rig.Station.Path() + "DataBase/";
    // There are three scratch folders: one named for a dead pid, one for this test's own live
    // process, and one whose suffix is no number; only the dead one may be removed.
    const std::string dead = ".import-" + std::to_string(DeadPid());
    const std::string live = ".import-" + std::to_string(getpid());
    for (const std::string& name : {dead, live, std::string(".import-x1")})
        fs::create_directories(database + name + "/DataBase");

    const tToolRun run = rig.Import();
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_TRUE(fs::exists(rig.Target()));
    EXPECT_FALSE(fs::exists(database + dead));
    // The live folder and the non-numeric one stay, next to the newly imported station.db.
    EXPECT_EQ(Entries(database), (std::vector<std::string>{live, ".import-x1", "station.db"}));
}

}  // namespace

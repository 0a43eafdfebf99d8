#include "journal/BufferedRunJournal.h"

#include <utility>

tBufferedRunJournal::tBufferedRunJournal(tJournalOpener open, std::string path, tJournalFault fault,
                                         tJournalWaiting waiting, size_t limit)
        : FOpen(std::move(open)), FPath(std::move(path)), FFault(std::move(fault)), FWaiting(std::move(waiting)),
          FLimit(limit == 0 ? 1 : limit)
{}

void tBufferedRunJournal::OnFault(const std::string& reason)
{
    FCallFailed = true;
    if (FReported)
        return;
    FReported = true;
    if (FFault)
        FFault(reason);
}

template <typename F>
bool tBufferedRunJournal::Attempt(F&& write)
{
    FCallFailed = false;
    try {
        write();
    } catch (const std::exception& e) {
        OnFault(e.what());
    }
    const bool ok = !FCallFailed;
    FCallFailed = false;
    if (ok)
        FReported = false;  // a write went through: the next failure is a new spell, told again
    return ok;
}

bool tBufferedRunJournal::EnsureOpen()
{
    if (FFile)
        return true;
    if (!FOpen)
        return false;
    std::unique_ptr<IRunJournal> file;
    // A file that reports a failure while it opens drops what it is given: it is let go and
    // opened again at the next attempt.
    const bool opened = Attempt([&] { file = FOpen(FPath, [this](const std::string& reason) { OnFault(reason); }); });
    if (opened && file)
        FFile = std::move(file);
    return FFile != nullptr;
}

template <typename F>
void tBufferedRunJournal::Live(F&& write)
{
    if (!FLive)
        return;
    if (!Attempt([&] { write(*FFile); }))
        FLive = false;
}

void tBufferedRunJournal::BeginRun(const tJournalRun& run)
{
    if (FInRun && !FRun.Ended && !FLive)
        Queue(std::move(FRun));  // a run that never ended and never reached the file still counts
    Flush();
    FRun = tJournalRunRecord{};
    FRun.Run = run;
    FInRun = true;
    FLastAt = tLastRunAt::NOWHERE;
    // Runs that wait go first; while any waits, a new run waits behind them.
    FLive = FBacklog.empty() && EnsureOpen();
    Live([&](IRunJournal& file) { file.BeginRun(run); });
}

void tBufferedRunJournal::AddStep(const tJournalStep& step)
{
    if (!FInRun)
        return;
    FRun.Steps.push_back(step);
    Live([&](IRunJournal& file) { file.AddStep(step); });
}

void tBufferedRunJournal::AddFunction(const tJournalFunction& function)
{
    if (!FInRun)
        return;
    FRun.Functions.push_back(function);
    Live([&](IRunJournal& file) { file.AddFunction(function); });
}

void tBufferedRunJournal::AddDiagnosis(const tJournalDiagnosis& diagnosis)
{
    if (!FInRun)
        return;
    FRun.Diagnoses.push_back(diagnosis);
    Live([&](IRunJournal& file) { file.AddDiagnosis(diagnosis); });
}

void tBufferedRunJournal::EndRun(int result, const std::string& verdict, const std::string& end)
{
    if (!FInRun)
        return;
    const bool again = FRun.Ended;
    FRun.Ended = true;
    FRun.Result = result;
    FRun.Verdict = verdict;
    FRun.End = end;
    if (again && FLastAt == tLastRunAt::QUEUE && !FBacklog.empty()) {
        FBacklog.back() = FRun;  // still waiting: it will be written with the corrected verdict
        return;
    }
    if (again && FLastAt == tLastRunAt::FILE) {
        FLive = FFile != nullptr;
        Live([&](IRunJournal& file) { file.EndRun(result, verdict, end); });
        if (FLive)
            return;
    } else if (!again) {
        Live([&](IRunJournal& file) { file.EndRun(result, verdict, end); });
        if (FLive) {
            FLastAt = tLastRunAt::FILE;
            return;
        }
    }
    Queue(FRun);
    FLastAt = tLastRunAt::QUEUE;
    Flush();
}

void tBufferedRunJournal::Queue(tJournalRunRecord run)
{
    FBacklog.push_back(std::move(run));
    if (FBacklog.size() > FLimit) {
        const size_t dropped = FBacklog.size() - FLimit;
        FBacklog.erase(FBacklog.begin(), FBacklog.begin() + static_cast<std::ptrdiff_t>(dropped));
        if (FFault)
            FFault("JOURNAL FULL: " + std::to_string(dropped) + " OLDEST RUN(S) DROPPED, " + std::to_string(FLimit) +
                   " KEPT");
    }
    TellWaiting();
}

bool tBufferedRunJournal::WriteWhole(const tJournalRunRecord& run)
{
    if (!EnsureOpen())
        return false;
    if (auto* whole = dynamic_cast<IWholeRunWriter*>(FFile.get()))
        return Attempt([&] { whole->WriteRun(run); });
    // A file that takes records one by one: the run is given to it again from its start.
    return Attempt([&] {
        FFile->BeginRun(run.Run);
        for (const tJournalStep& s : run.Steps)
            FFile->AddStep(s);
        for (const tJournalFunction& f : run.Functions)
            FFile->AddFunction(f);
        for (const tJournalDiagnosis& d : run.Diagnoses)
            FFile->AddDiagnosis(d);
        if (run.Ended)
            FFile->EndRun(run.Result, run.Verdict, run.End);
    });
}

void tBufferedRunJournal::Flush()
{
    const bool lastWaits = FLastAt == tLastRunAt::QUEUE;
    while (!FBacklog.empty() && WriteWhole(FBacklog.front()))
        FBacklog.pop_front();
    if (lastWaits && FBacklog.empty())
        FLastAt = tLastRunAt::FILE;  // the last run went out last: the file knows it as its latest
    TellWaiting();
}

void tBufferedRunJournal::TellWaiting()
{
    if (FBacklog.size() == FToldWaiting)
        return;
    FToldWaiting = FBacklog.size();
    if (FWaiting)
        FWaiting(FToldWaiting);
}

// Downloads a whole remote folder with the folder job, as the windows drive it (walk, wait
// for the plan, start, wait for the end), and prints the seconds from the start of the walk
// to the end. Used by wan_folder.sh beside lftp and wget.
//
// Usage: folder_bench HOST PORT USER PASSWORD REMOTE_FOLDER LOCAL_PARENT CONNECTIONS
// The folder arrives as LOCAL_PARENT/<its own name>. Fails when a file failed, the walk
// failed, or the job did not end within ten minutes.

#include "session/foldertransfer.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto limit = 10min;
// Short, so that the time counted is the job's and not the polling's.
constexpr auto pollInterval = 1ms;

/// Waits until the job has reached `stage` or ended; false past the deadline.
bool waitFor(const FolderTransfer& job, FolderTransfer::Stage stage, Clock::time_point deadline)
{
    for (;;) {
        const FolderTransfer::Stage now = job.counts().stage;
        if (now == stage || now == FolderTransfer::Stage::Done)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

void printLog(FolderTransfer& job)
{
    for (const std::string& line : job.takeLog())
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD REMOTE_FOLDER LOCAL_PARENT CONNECTIONS\n",
                     argv[0]);
        return 2;
    }
    Login login;
    login.host = argv[1];
    login.port = static_cast<uint16_t>(std::stoi(argv[2]));
    login.user = argv[3];
    login.password = argv[4];
    std::string remote = argv[5];
    while (remote.size() > 1 && remote.back() == '/')
        remote.pop_back();
    std::string parent = argv[6];
    if (parent.empty() || parent.back() != '/')
        parent += '/';
    FolderTransfer::Settings settings;
    settings.connections = std::stoi(argv[7]);

    FolderTransfer job(login, FolderDirection::Download, remote, parent, settings);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + limit;
    job.walk();
    if (!waitFor(job, FolderTransfer::Stage::Planned, deadline)) {
        printLog(job);
        std::fprintf(stderr, "the walk did not end in time\n");
        return 1;
    }
    if (job.counts().stage == FolderTransfer::Stage::Planned)
        job.start();
    const bool ended = waitFor(job, FolderTransfer::Stage::Done, deadline);
    const std::chrono::duration<double> took = Clock::now() - start;
    printLog(job);
    if (!ended) {
        std::fprintf(stderr, "the job did not end in time\n");
        return 1;
    }
    const FolderTransfer::Counts counts = job.counts();
    const FolderTransfer::Outcome outcome = job.outcome();
    if (outcome.walkFailed) {
        std::fprintf(stderr, "the walk failed: %s\n", outcome.why.text().c_str());
        return 1;
    }
    for (const auto& [file, why] : outcome.failures)
        std::fprintf(stderr, "%s: %s\n", file.c_str(), why.text().c_str());
    if (outcome.cancelled || counts.filesFailed != 0 || counts.filesMoved != counts.filesTotal) {
        std::fprintf(stderr, "%zu of %zu files moved, %zu failed\n", counts.filesMoved, counts.filesTotal,
                     counts.filesFailed);
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}

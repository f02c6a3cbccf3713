/*
 * Settles what happens to the planned files whose target is already there. askConflicts goes
 * through the job's plan in order, puts the question for a conflict with the text of conflictText,
 * turns the picked option into a ConflictAnswer and hands the resulting decision to the job. The
 * names the job will write are kept in one set that grows with each rename, so a later rename can
 * see the earlier ones.
 */
#include "gui/transfer/folderconflicts.h"

#include "core/displaytext.h"

#include <ctime>
#include <optional>
#include <set>

// The index of the picked caption is cast straight to ConflictAnswer: a caption moved or inserted
// here changes what the others mean.
const std::vector<std::string> conflictOptions = {"&Overwrite", "Overwrite if ne&wer or size differs",
                                                  "&Resume", "&Skip", "Re&name"};

namespace {

std::string describe(const std::optional<uint64_t>& size, const std::optional<int64_t>& modified)
{
    std::string text = size ? std::to_string(*size) + " bytes" : "size unknown";
    if (modified) {
        const std::time_t t = static_cast<std::time_t>(*modified);
        std::tm utc{};
        char when[32];
        // A time that cannot be broken down or does not fit the buffer is left out, and the size
        // stands alone. The usual form, such as "2024-03-05 14:07 UTC", takes 20 of the 32
        // characters.
        if (gmtime_r(&t, &utc) && std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc) > 0)
            text += std::string(", ") + when;
    }
    return text;
}

} // namespace

std::string conflictText(const PlannedFile& file)
{
    const ExistingTarget there = file.existing.value_or(ExistingTarget{});
    return "This file is already there:\n" + displayText(file.target) +
           "\n\nThere now: " + describe(there.size, there.modified) +
           "\nComing: " + describe(file.size, file.modified);
}

bool askConflicts(FolderTransfer& job, Dialogs& dialogs,
                  const std::function<bool(const std::string&)>& exists)
{
    const std::vector<PlannedFile>& files = job.plan().files;
    // A new name must be free on the receiving side and among the names the job will write.
    std::set<std::string> planned;
    for (const PlannedFile& file : files)
        planned.insert(file.target);
    const auto taken = [&planned, &exists](const std::string& path) {
        return planned.count(path) > 0 || exists(path);
    };
    std::optional<ConflictAnswer> forAll;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].existing)
            continue;
        ConflictAnswer answer = ConflictAnswer::Overwrite;
        if (forAll) {
            answer = *forAll;
        } else {
            const auto picked =
                dialogs.choice(conflictText(files[i]), "File exists", conflictOptions, "&Apply to all");
            // Decisions already given to the job stay there; the caller has to cancel it.
            if (!picked || picked->index >= conflictOptions.size())
                return false;
            answer = static_cast<ConflictAnswer>(picked->index);
            if (picked->ticked)
                forAll = answer;
        }
        const ConflictDecision decision = decideConflict(answer, files[i], taken);
        if (decision.action == ConflictDecision::Action::Rename)
            planned.insert(decision.target);
        job.decide(i, decision);
    }
    return true;
}

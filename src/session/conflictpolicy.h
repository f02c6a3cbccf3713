#pragma once

// What becomes of a file that already exists where a folder transfer puts one.

#include "folderplan.h"

#include <functional>
#include <string>

/// The user's answer to "the file exists".
enum class ConflictAnswer
{
    Overwrite,
    OverwriteIfNewerOrSizeDiffers,
    Resume, ///< where the target is shorter
    Skip,
    Rename,
};

struct ConflictDecision
{
    enum class Action
    {
        Replace, ///< the whole file, through a temporary file renamed into place
        Resume,  ///< the rest from `offset` on
        Skip,
        Rename, ///< the whole file, under `target`
    } action = Action::Replace;
    uint64_t offset = 0;
    std::string target; ///< for Rename: the new full path
};

/// Decides for `file`, whose `existing` is set. `taken` tells whether a full path on the
/// receiving side is in use, to find a free name for Rename ("name (1).ext", "name (2).ext" ...).
ConflictDecision decideConflict(ConflictAnswer answer, const PlannedFile& file,
                                const std::function<bool(const std::string&)>& taken);

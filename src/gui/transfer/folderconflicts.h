#pragma once

#include "core/dialogs.h"
#include "session/foldertransfer.h"

#include <functional>
#include <string>

/// The captions of the question asked for a file that is already where a folder transfer
/// puts one, in the order of ConflictAnswer.
extern const std::vector<std::string> conflictOptions;

/// The question's text for `file`.
std::string conflictText(const PlannedFile& file);

/// Asks about each file of the job's plan whose target exists, in order, and decides it; once
/// "Apply to all" is ticked, the rest get the same answer unasked. `exists` tells whether a
/// full path on the receiving side is in use there now. False when the user cancelled.
bool askConflicts(FolderTransfer& job, Dialogs& dialogs,
                  const std::function<bool(const std::string&)>& exists);

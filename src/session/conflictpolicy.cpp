/*
 * Maps the user's answer and what is known of both files to one action. It touches no file itself,
 * and calls `taken` only for Rename.
 */
#include "conflictpolicy.h"

namespace {

using Action = ConflictDecision::Action;

constexpr int maxRenameTries = 9999;

/// "dir/name (n).ext": the number goes before the last dot, unless that dot starts the name
/// (".profile") or the name has none.
std::string numbered(const std::string& path, int n)
{
    const auto slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    // A dot in a folder name does not count: "a.b/c" becomes "a.b/c (1)", while "d/x.tar.gz"
    // becomes "d/x.tar (1).gz".
    if (dot == std::string::npos || dot <= nameStart)
        dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

} // namespace

ConflictDecision decideConflict(ConflictAnswer answer, const PlannedFile& file,
                                const std::function<bool(const std::string&)>& taken)
{
    const ExistingTarget there = file.existing.value_or(ExistingTarget{});
    const bool sizesKnown = file.size && there.size;
    switch (answer) {
    case ConflictAnswer::Overwrite:
        return {Action::Replace, 0, {}};
    case ConflictAnswer::OverwriteIfNewerOrSizeDiffers: {
        // Without both sizes and both times nothing can be compared, so the file is sent again
        // rather than skipped.
        if (!sizesKnown || !file.modified || !there.modified)
            return {Action::Replace, 0, {}};
        const bool differs = *file.size != *there.size || *file.modified > *there.modified;
        return {differs ? Action::Replace : Action::Skip, 0, {}};
    }
    case ConflictAnswer::Resume:
        // A target longer than the file cannot be its beginning.
        if (!sizesKnown || *there.size > *file.size)
            return {Action::Replace, 0, {}};
        if (*there.size == *file.size)
            return {Action::Skip, 0, {}};
        // With 100 of 250 bytes there, the transfer goes on at offset 100; only sizes were
        // compared, not contents.
        return {Action::Resume, *there.size, {}};
    case ConflictAnswer::Skip:
        return {Action::Skip, 0, {}};
    case ConflictAnswer::Rename:
        for (int n = 1; n <= maxRenameTries; ++n)
            if (auto candidate = numbered(file.target, n); !taken(candidate))
                return {Action::Rename, 0, candidate};
        // With every number up to the limit taken, the file is skipped, not overwritten.
        return {Action::Skip, 0, {}};
    }
    return {Action::Replace, 0, {}};
}

#include "resumepolicy.h"

ResumeVerdict resumeDownload(const DownloadFacts& f)
{
    using From = ResumeVerdict::From;
    // The held bytes are the start of the file only while the file is the one they came from:
    // the same size, and the same time or digest. A file that changed is never spliced.
    if (f.have == 0 || !f.canRestart || f.ranLong || !f.size || !f.sizeNow || *f.sizeNow != *f.size ||
        f.have >= *f.size)
        return {From::Start};
    if (f.time && f.timeNow)
        return *f.time == *f.timeNow ? ResumeVerdict{From::Offset, f.have} : ResumeVerdict{From::Start};
    if (f.time || f.timeNow)
        return {From::Start}; // the server told a time once and not the other time
    if (f.partMatches)
        return *f.partMatches ? ResumeVerdict{From::Offset, f.have} : ResumeVerdict{From::Start};
    return {From::Offset, f.have, true};
}

ResumeVerdict resumeUpload(const UploadFacts& f)
{
    using From = ResumeVerdict::From;
    if (!f.canAppend || !f.held || *f.held == 0 || *f.held > f.length || f.heldMatches == false)
        return {From::Start};
    const bool unchecked = !f.heldMatches.has_value();
    if (*f.held == f.length)
        return {From::Done, f.length, unchecked};
    return {From::Offset, *f.held, unchecked};
}

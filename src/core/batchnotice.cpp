/*
 * Turns the result of a batch into the summary and body of a notification, choosing the words by
 * direction, count and whether the run stopped early.
 */
#include "batchnotice.h"

namespace {

std::string files(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

} // namespace

std::optional<Notice> batchNotice(const BatchEnd& end, bool programActive)
{
    if (programActive || end.files == 0)
        return std::nullopt;
    const char* noun = end.upload ? "Upload" : "Download";
    const char* verb = end.upload ? "uploaded" : "downloaded";
    Notice notice;
    notice.summary = std::string(noun) + (end.stopped ? " stopped: " : " finished: ") + files(end.files);
    // Capped because the subtraction below is unsigned and would wrap: 7 done of 5 counts as 5.
    const std::size_t done = end.done < end.files ? end.done : end.files;
    if (done == end.files) {
        notice.body = end.files == 1 ? std::string("The file was ") + verb + "."
                                     : "All " + std::to_string(end.files) + " files were " + verb + ".";
        return notice;
    }
    // With 3 of 5 uploaded this reads "3 uploaded, 2 not."
    notice.body = std::to_string(done) + " " + verb + ", " + std::to_string(end.files - done) + " not.";
    if (end.stopped)
        notice.body += " The server would not open a file, and the batch stopped there.";
    return notice;
}

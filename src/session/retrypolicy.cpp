/*
 * Decides whether a broken transfer gets another try and how long to pause before it. The number
 * of failures is tested first, then the kind of failure, then the time budget, which counts the
 * coming wait as already spent. Nothing is remembered between calls: the caller counts the
 * failures and the time.
 */
#include "retrypolicy.h"

#include "core/preferences.h"

#include <string>

namespace {

/// The reply code at the start of a failure's text ("426 Transfer aborted"), 0 for none.
int replyCodeOf(const std::string& text)
{
    // The size test comes first so that the three indexes are in range. "4260 bytes" gives 0,
    // since a digit follows the code.
    if (text.size() < 3 || text[0] < '1' || text[0] > '5' || text[1] < '0' || text[1] > '9' ||
        text[2] < '0' || text[2] > '9' || (text.size() > 3 && text[3] != ' ' && text[3] != '-'))
        return 0;
    return std::stoi(text.substr(0, 3));
}

} // namespace

RetryPolicy RetryPolicy::of(const Preferences& preferences)
{
    RetryPolicy policy;
    policy.retries = preferences.transferRetries;
    policy.firstWait = std::chrono::seconds(preferences.retryFirstWaitSeconds);
    policy.budget = std::chrono::seconds(preferences.retryBudgetSeconds);
    return policy;
}

bool RetryPolicy::networkFault(const ftp::Failure& failure)
{
    switch (failure.code) {
    case ftp::Error::Timeout:
    case ftp::Error::Closed:
    case ftp::Error::Network:
    case ftp::Error::SessionDead:
        return true;
    case ftp::Error::Refused: {
        // 421: the server is closing the session; 425/426: the data connection failed or broke.
        const int code = replyCodeOf(failure.detail);
        return code == 421 || code == 425 || code == 426;
    }
    default:
        return false;
    }
}

bool RetryPolicy::again(int failures, const ftp::Failure& failure) const
{
    return failures <= retries && networkFault(failure);
}

bool RetryPolicy::again(int failures, const ftp::Failure& failure,
                        std::chrono::steady_clock::duration spent) const
{
    // By default a third failure waits 4 s, so it is retried only up to 116 s spent.
    return again(failures, failure) && (budget.count() <= 0 || spent + wait(failures) <= budget);
}

std::chrono::milliseconds RetryPolicy::wait(int failures) const
{
    // Failure 1 gives no doubling, failure 5 gives four (16 s from 1 s). The cap of 15 keeps the
    // shift within an int.
    const int doublings = failures < 1 ? 0 : (failures > 16 ? 15 : failures - 1);
    return firstWait * (1 << doublings);
}

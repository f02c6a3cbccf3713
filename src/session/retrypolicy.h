#pragma once

#include "ftp/error.h"

#include <chrono>

struct Preferences;

/// When a transfer broken by the network is tried again, and how long to wait first. The
/// network's faults (a reset, silence past the deadline, 421/425/426, the session gone) pass
/// as a link drops; a refusal, a local error or the user's Cancel would only happen again.
struct RetryPolicy
{
    int retries = 5;                           ///< tries after the first
    std::chrono::milliseconds firstWait{1000}; ///< doubled before each later try
    /// How long a file may go without moving a byte (its tries and the waits between them) before
    /// it is given up; zero for no bound but `retries`. A try that has started runs to its end.
    std::chrono::seconds budget{120};

    /// The policy the user's settings ask for.
    static RetryPolicy of(const Preferences& preferences);
    /// True for a failure of the network rather than of the request.
    static bool networkFault(const ftp::Failure& failure);
    /// True when a file may be tried again after `failures` failed tries (1 after the first),
    /// `spent` after it last moved a byte, or after its first try began where it moved none: no
    /// try starts when the wait before it would take the file past the budget.
    bool again(int failures, const ftp::Failure& failure, std::chrono::steady_clock::duration spent) const;
    /// The same without regard to the budget.
    bool again(int failures, const ftp::Failure& failure) const;
    /// The wait before the try that follows `failures` failed ones: 1, 2, 4, 8, 16 s by default.
    std::chrono::milliseconds wait(int failures) const;
};

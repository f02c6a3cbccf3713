// The tests' fault proxy as a program, so that shell benchmarks can put the same latency in
// front of other clients (curl, lftp, wget) as in front of ours.
//
// Usage: quillon_fault_proxy --upstream HOST:PORT [--rtt-ms N] [--listen-port P]
//                            [--reset-download-after BYTES]
// Prints the port it listens on (127.0.0.1) as its first line, then runs until SIGTERM or
// SIGINT. With --reset-download-after, each SIGUSR1 arms a reset of the next data connection
// that brings bytes to the client, once it has brought that many: a script arms it right
// before the download it wants broken. Each SIGUSR2 writes "resets N" (so far) to stderr.

#include "fault_proxy.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>

namespace {

int usage(const char* program)
{
    std::fprintf(
        stderr,
        "usage: %s --upstream HOST:PORT [--rtt-ms N] [--listen-port P] [--reset-download-after BYTES]\n",
        program);
    return 2;
}

std::optional<unsigned long> number(const char* text, unsigned long max)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > max)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string host;
    std::optional<unsigned long> upstreamPort;
    unsigned long rttMs = 0;
    unsigned long listenPort = 0;
    std::optional<unsigned long> resetAfter;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc)
            return usage(argv[0]);
        const char* value = argv[++i];
        if (flag == "--upstream") {
            // The port follows the last colon; an IPv6 address comes in brackets.
            std::string_view text = value;
            auto colon = text.rfind(':');
            if (colon == std::string_view::npos)
                return usage(argv[0]);
            host = text.substr(0, colon);
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            upstreamPort = number(value + colon + 1, 65535);
            if (!upstreamPort || *upstreamPort == 0)
                return usage(argv[0]);
        } else if (flag == "--rtt-ms") {
            auto v = number(value, 600000);
            if (!v)
                return usage(argv[0]);
            rttMs = *v;
        } else if (flag == "--listen-port") {
            auto v = number(value, 65535);
            if (!v)
                return usage(argv[0]);
            listenPort = *v;
        } else if (flag == "--reset-download-after") {
            resetAfter = number(value, 1ul << 40);
            if (!resetAfter)
                return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }
    if (host.empty() || !upstreamPort)
        return usage(argv[0]);

    // Blocked before the proxy's thread starts, so that the signals wait for sigwait alone.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGUSR1);
    sigaddset(&stop, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        testing_support::FaultProxy proxy(host, static_cast<uint16_t>(*upstreamPort),
                                          static_cast<uint16_t>(listenPort));
        proxy.setRoundTrip(std::chrono::milliseconds(rttMs));
        std::printf("%u\n", static_cast<unsigned>(proxy.port()));
        std::fflush(stdout);
        for (int signal = 0; sigwait(&stop, &signal) == 0 && (signal == SIGUSR1 || signal == SIGUSR2);) {
            if (signal == SIGUSR2) {
                std::fprintf(stderr, "resets %d\n", proxy.counters().resets);
                std::fflush(stderr);
            } else if (resetAfter) {
                proxy.resetData(testing_support::FaultProxy::Direction::Download, *resetAfter, 1);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

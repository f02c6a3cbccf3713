#pragma once

#include "fault.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace sftp {

/// The requests in flight on one channel, each with what the caller needs to finish it (a file,
/// an offset). A reply names its request by id; an id that is not in flight (never sent, or
/// answered already) is a broken server, not a reply to take.
template <class T> class InFlight
{
  public:
    explicit InFlight(std::size_t maxInFlight = 4096) : m_max(maxInFlight) {}

    /// An id no request in flight has, for a request about to be sent; nothing when the table
    /// is full, so a caller cannot queue without bound.
    std::optional<std::uint32_t> start(T context)
    {
        if (m_requests.size() >= m_max)
            return std::nullopt;
        // Ids wrap after four billion requests; skip one still waiting for its reply.
        while (m_requests.contains(m_next))
            ++m_next;
        const std::uint32_t id = m_next++;
        m_requests.emplace(id, std::move(context));
        return id;
    }

    /// Takes the request that a reply with `id` answers; WrongId when none is in flight.
    Fault finish(std::uint32_t id, T& context)
    {
        auto it = m_requests.find(id);
        if (it == m_requests.end())
            return Fault::WrongId;
        context = std::move(it->second);
        m_requests.erase(it);
        return Fault::None;
    }

    std::size_t size() const { return m_requests.size(); }
    bool empty() const { return m_requests.empty(); }

  private:
    std::unordered_map<std::uint32_t, T> m_requests;
    std::uint32_t m_next = 0;
    std::size_t m_max;
};

} // namespace sftp

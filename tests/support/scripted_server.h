#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

/// A loopback server that accepts one control connection and hands it to a script running on
/// its own thread. For faults real servers will not produce on demand (silence, dripped bytes,
/// a 421 mid-session).
class ScriptedServer
{
  public:
    /// The script gets the accepted connection; helpers below read commands and send replies.
    using Script = std::function<void(ScriptedServer&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();

    uint16_t port() const { return m_port; }

    /// Sends text as it stands; false once the client has gone.
    bool send(const std::string& text);
    /// Reads one command line (without CR LF); empty when the client went away or 5 s passed.
    std::string readCommand();
    /// Logs in whoever asks: greeting, USER, PASS, FEAT (none), TYPE.
    void acceptLogin();
    /// Waits until the client closes the connection, answering QUIT (bounded).
    void waitForClose();

    /// Opens a loopback listener for a passive data connection and returns its port.
    uint16_t listenForData();
    /// Accepts the client's data connection (bounded to 5 s); false when none came.
    bool acceptData();
    bool sendData(const std::string& bytes);
    /// Reads the data connection to its end (bounded to 10 s).
    std::string receiveData();
    void closeData();

  private:
    int m_listener = -1;
    std::atomic<int> m_client{-1};
    uint16_t m_port = 0;
    int m_dataListener = -1;
    int m_data = -1;
    std::string m_pending;
    std::thread m_thread;
};

} // namespace testing_support

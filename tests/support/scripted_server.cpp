#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

ScriptedServer::ScriptedServer(Script script)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listener, 4);
    socklen_t len = sizeof a;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this, script] {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        m_client = ::accept(m_listener, nullptr, nullptr);
        if (m_client >= 0)
            script(*this);
    });
}

ScriptedServer::~ScriptedServer()
{
    // Wake a script that still waits on the client: the test is over.
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_RDWR);
    m_thread.join();
    closeData();
    if (m_dataListener >= 0)
        ::close(m_dataListener);
    if (m_client >= 0)
        ::close(m_client);
    ::close(m_listener);
}

bool ScriptedServer::send(const std::string& text)
{
    return ::send(m_client, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string ScriptedServer::readCommand()
{
    for (;;) {
        auto eol = m_pending.find("\r\n");
        if (eol != std::string::npos) {
            std::string line = m_pending.substr(0, eol);
            m_pending.erase(0, eol + 2);
            return line;
        }
        pollfd p{m_client, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return {};
        char buf[512];
        auto n = ::recv(m_client, buf, sizeof buf, 0);
        if (n <= 0)
            return {};
        m_pending.append(buf, static_cast<std::size_t>(n));
    }
}

void ScriptedServer::acceptLogin()
{
    send("220 scripted\r\n");
    readCommand();
    send("331 password please\r\n");
    readCommand();
    send("230 in\r\n");
    readCommand();
    send("500 no FEAT here\r\n");
    readCommand();
    send("200 binary\r\n");
}

void ScriptedServer::waitForClose()
{
    // readCommand gives up after 5 s of silence, so this ends within a few such waits.
    for (int i = 0; i < 3; ++i) {
        std::string command = readCommand();
        if (command.empty())
            return;
        if (command == "QUIT")
            send("221 Bye\r\n");
    }
}

uint16_t ScriptedServer::listenForData()
{
    if (m_dataListener < 0) {
        m_dataListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_dataListener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_dataListener, 4);
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(m_dataListener, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

bool ScriptedServer::acceptData()
{
    pollfd p{m_dataListener, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    closeData();
    m_data = ::accept(m_dataListener, nullptr, nullptr);
    return m_data >= 0;
}

bool ScriptedServer::sendData(const std::string& bytes)
{
    return ::send(m_data, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string ScriptedServer::receiveData()
{
    std::string out;
    char buf[4096];
    pollfd p{m_data, POLLIN, 0};
    ssize_t n;
    while (::poll(&p, 1, 10000) > 0 && (n = ::recv(m_data, buf, sizeof buf, 0)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

void ScriptedServer::closeData()
{
    if (m_data >= 0) {
        ::close(m_data);
        m_data = -1;
    }
}

} // namespace testing_support

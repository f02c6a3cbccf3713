// Protected data connections against a scripted TLS server: whose certificate the data
// connection may present, and uploads that end whole whatever the server sends after the
// handshake.

#include "ftp/client.h"

#include "support/ftp_servers.h"
#include "support/scripted_server.h"
#include "support/server_tls.h"

#include <gtest/gtest.h>

using testing_support::ScriptedServer;
using testing_support::ServerTls;

namespace {

/// What the scripted server saw of the one transfer it serves.
struct Served
{
    std::string received;
    bool dataHandshake = false;
};

/// Logs in over TLS with `control`, then serves one RETR of `payload` or one STOR over a data
/// connection protected with `data`.
ScriptedServer::Script serveOne(SSL_CTX* control, SSL_CTX* data, const std::string& payload, Served& served)
{
    return [=, &served](ScriptedServer& s) {
        if (!s.acceptTlsLogin(control))
            return;
        s.readCommand(); // EPSV
        s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) + "|)\r\n");
        const bool upload = s.readCommand().rfind("STOR", 0) == 0;
        s.send("150 Here we go\r\n");
        served.dataHandshake = s.acceptData(data);
        if (served.dataHandshake) {
            if (upload)
                served.received = s.receiveData();
            else
                s.sendData(payload);
        }
        s.closeData();
        // The verdict a careless server gives whatever arrived.
        s.send("226 Transfer complete\r\n");
        s.waitForClose();
    };
}

ftp::Options tlsOptions(int& questions)
{
    ftp::Options o;
    o.timeout = std::chrono::seconds(10);
    o.security = ftp::Security::Explicit;
    o.trustCertificate = [&questions](const ftp::Certificate&) {
        ++questions;
        return true;
    };
    return o;
}

TEST(DataTls, TheDataConnectionMustShowTheServersCertificate)
{
    enum class DataCertificate
    {
        Resumed,        ///< the control connection's session resumed
        SameNotResumed, ///< a full handshake with the same certificate
        Other,          ///< a full handshake with another self-signed certificate
    };
    struct
    {
        const char* id;
        bool upload;
        DataCertificate data;
        bool accepted;
    } cases[] = {
        {"download-resumed", false, DataCertificate::Resumed, true},
        {"download-same-certificate", false, DataCertificate::SameNotResumed, true},
        {"download-other-certificate", false, DataCertificate::Other, false},
        {"upload-same-certificate", true, DataCertificate::SameNotResumed, true},
        {"upload-other-certificate", true, DataCertificate::Other, false},
    };
    const std::string payload = testing_support::pattern(5000, 3);
    for (const auto& c : cases) {
        ServerTls server, impostor;
        SSL_CTX* control = server.newContext();
        SSL_CTX* data = c.data == DataCertificate::Resumed          ? control
                        : c.data == DataCertificate::SameNotResumed ? server.newContext()
                                                                    : impostor.newContext();
        Served served;
        ScriptedServer scripted(serveOne(control, data, payload, served));
        int questions = 0;
        ftp::Client client(tlsOptions(questions));
        ASSERT_TRUE(client.connect("127.0.0.1", scripted.port())) << c.id << client.failure().text();
        ASSERT_TRUE(client.login("u", "p")) << c.id << client.failure().text();
        EXPECT_EQ(client.certificate().sha256, server.fingerprint()) << c.id;

        auto transfer = c.upload ? client.openWrite("/f") : client.openRead("/f");
        EXPECT_EQ(transfer != nullptr, c.accepted) << c.id;
        if (transfer && c.upload) {
            ASSERT_TRUE(transfer->write(payload.data(), payload.size())) << c.id;
            EXPECT_TRUE(transfer->close()) << c.id << transfer->failure().text();
        } else if (transfer) {
            std::string got(payload.size() + 1, '\0');
            std::size_t n = 0;
            EXPECT_TRUE(transfer->read(got.data(), got.size(), n)) << c.id << transfer->failure().text();
            EXPECT_EQ(got.substr(0, n), payload) << c.id;
            EXPECT_TRUE(transfer->close()) << c.id;
        } else {
            EXPECT_EQ(client.failure().code, ftp::Error::Untrusted)
                << c.id << ": " << client.failure().text();
            EXPECT_TRUE(client.alive()) << c.id; // the session goes on
        }
        transfer.reset();
        client.quit();
        EXPECT_TRUE(served.dataHandshake) << c.id;
        EXPECT_TRUE(served.received == (c.upload && c.accepted ? payload : "")) << c.id;
        EXPECT_EQ(questions, 1) << c.id; // asked for the control connection alone
    }
}

TEST(DataTls, AnUploadEndsWholeWhenTheServerSendsTicketsAfterTheHandshake)
{
    // The data context does not resume the control connection's session, so every data
    // handshake is a full one, after which an OpenSSL server sends two TLS 1.3 tickets that an
    // upload never reads. Closing over them unread resets the connection, and the server loses
    // what it had not read yet.
    for (std::size_t size : {std::size_t{0}, std::size_t{100000}, std::size_t{32} << 20}) {
        ServerTls server;
        SSL_CTX* control = server.newContext();
        SSL_CTX* data = server.newContext();
        Served served;
        ScriptedServer scripted(serveOne(control, data, {}, served));
        int questions = 0;
        ftp::Client client(tlsOptions(questions));
        ASSERT_TRUE(client.connect("127.0.0.1", scripted.port())) << client.failure().text();
        ASSERT_TRUE(client.login("u", "p")) << client.failure().text();
        auto up = client.openWrite("/big");
        ASSERT_TRUE(up) << client.failure().text();
        const std::string payload = testing_support::pattern(size, 7);
        ASSERT_TRUE(up->write(payload.data(), payload.size()));
        EXPECT_TRUE(up->close()) << up->failure().text();
        up.reset();
        client.quit();
        EXPECT_EQ(served.received.size(), size);
        EXPECT_TRUE(served.received == payload) << size;
    }
}

} // namespace

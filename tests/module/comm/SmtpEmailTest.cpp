// The e-mail client: URL and message text by table, and one job against a fake SMTP server on
// port 25 of a private network namespace (receiver order, and a refused receiver ends the job).
#include "module/comm/CommManager.h"
#include "module/comm/SmtpEmail.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Leaves the receiver list empty, so a test that wants mail sent adds its own. The expected texts
// below repeat these values word for word.
__KvoEmailInfo job()
{
    __KvoEmailInfo info;
    info.smtpServer = "127.0.0.1";
    info.senderAddress = "box@example.org";
    info.userName = "box@example.org";
    info.password = "secret";
    info.subject = "Alarm";
    info.content = "Fan stopped";
    return info;
}

// A line-based SMTP server for one connection after another: accepts the LOGIN, refuses the
// receivers it is told to, and records the receiver of every message it took.
class FakeSmtpServer {
public:
    // The thread starts in the body, not in the initializer list, because it uses the mutex and
    // lists declared after m_thread, which must exist before run() touches them.
    FakeSmtpServer(int listenFd, std::set<std::string> refused) : m_fd(listenFd), m_refused(std::move(refused))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~FakeSmtpServer()
    {
        // The flag goes first, so that run() leaves its loop after the current conversation. The
        // shutdown then wakes a thread blocked in accept, which a close alone need not do, and the
        // join comes before the members it uses are destroyed.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    // Returns a copy taken under the lock, since the server thread may still be adding entries.
    std::vector<std::string> delivered()
    {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }
    std::vector<std::string> messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            serve(client);
            ::close(client);
        }
    }
    // Reads one byte at a time, so nothing after the line end is taken from the socket. The CR LF
    // is cut off: "QUIT\r\n" gives "QUIT". False means the peer closed or the read failed before a
    // line was complete.
    static bool readLine(int fd, std::string& line)
    {
        line.clear();
        char c = 0;
        while (::recv(fd, &c, 1, 0) == 1) {
            line += c;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
                line.resize(line.size() - 2);
                return true;
            }
        }
        return false;
    }
    static void say(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    void serve(int fd)
    {
        say(fd, "220 fake ready\r\n");
        std::string line;
        std::string receiver;
        // 0 expects a command, 1 the user name, 2 the password.
        int authStep = 0;
        while (readLine(fd, line)) {
            // Checked before the commands, because a credential line is free text. Whatever it
            // holds is accepted.
            if (authStep == 1 || authStep == 2) {
                say(fd, authStep == 1 ? "334 UGFzc3dvcmQ6\r\n" : "235 ok\r\n");
                authStep = authStep == 1 ? 2 : 0;
            } else if (line.rfind("EHLO", 0) == 0) {
                // The hyphen after the first 250 announces another line of the same reply. LOGIN
                // is the only mechanism offered.
                say(fd, "250-fake\r\n250 AUTH LOGIN\r\n");
            } else if (line.rfind("AUTH LOGIN", 0) == 0) {
                // The user name may come with the command or on the next line.
                if (line.size() > 11) {
                    say(fd, "334 UGFzc3dvcmQ6\r\n");
                    authStep = 2;
                } else {
                    say(fd, "334 VXNlcm5hbWU6\r\n");
                    authStep = 1;
                }
            } else if (line.rfind("RCPT TO:", 0) == 0) {
                receiver = line.substr(8);
                const std::string bare = receiver.substr(receiver.find('<') + 1, receiver.find('>') - 1);
                say(fd, m_refused.count(bare) != 0 ? "550 no such user\r\n" : "250 ok\r\n");
            } else if (line == "DATA") {
                say(fd, "354 go on\r\n");
                std::string message;
                // The lone dot ends the message and is not stored. Lines are joined with a bare
                // LF, which is why the test looks for "\n" and not "\r\n".
                while (readLine(fd, line) && line != ".") {
                    message += line + "\n";
                }
                {
                    // Recorded before the "250 taken" reply, so a client that has seen its message
                    // accepted can rely on it being in the lists.
                    std::lock_guard lock(m_mutex);
                    m_delivered.push_back(receiver);
                    m_messages.push_back(message);
                }
                say(fd, "250 taken\r\n");
            } else if (line == "QUIT") {
                say(fd, "221 bye\r\n");
                return;
            } else {
                say(fd, "250 ok\r\n");
            }
        }
    }

    int m_fd;
    std::set<std::string> m_refused;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_delivered;
    std::vector<std::string> m_messages;
};

int listenOnPort25()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT;
    // one test listens twice in a row.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(25);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        return -1;
    }
    return fd;
}

}  // namespace

TEST(SmtpEmail, UrlFollowsTheSslSwitch)
{
    struct Case {
        bool ssl;
        int port;
        const char* expected;
    };
    for (const Case& c :
         {Case{false, 465, "smtp://mail.example.org:25"}, Case{true, 465, "smtps://mail.example.org:465"},
          Case{true, 2525, "smtps://mail.example.org:2525"}}) {
        __KvoEmailInfo info;
        info.smtpServer = "mail.example.org";
        info.isSsl = c.ssl;
        info.sendPort = c.port;
        EXPECT_EQ(SmtpEmail::emailUrl(info), c.expected);
    }
}

TEST(SmtpEmail, MessageTextAndItsUpload)
{
    const __KvoEmailInfo info = job();
    const std::string text = SmtpEmail::messageText(info, "ops@example.org", "Ops");
    EXPECT_EQ(text,
              "From: box@example.org box@example.org\r\nTo: Ops ops@example.org\r\nSubject: Alarm\r\n\r\n"
              "Fan stopped\r\n");

    // The second value is the read position, which each call moves on. Room is size times count: 0
    // x 4 yields nothing, 2 x 2 yields "abcd", 1 x 8 yields the remaining "efg", and the next call
    // returns 0 for the end.
    SmtpEmail::UploadContext upload{"abcdefg", 0};
    char buffer[8] = {};
    EXPECT_EQ(SmtpEmail::payload_source(buffer, 0, 4, &upload), 0U);
    EXPECT_EQ(SmtpEmail::payload_source(buffer, 2, 2, &upload), 4U);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(SmtpEmail::payload_source(buffer, 1, 8, &upload), 3U);
    EXPECT_EQ(std::string(buffer, 3), "efg");
    EXPECT_EQ(SmtpEmail::payload_source(buffer, 1, 8, &upload), 0U);
}

TEST(SmtpEmail, EmptyReceiverListSendsNothingAndSucceeds)
{
    __KvoEmailInfo info = job();
    info.smtpServer = "192.0.2.1";  // never contacted
    CommManager comm;
    EXPECT_TRUE(comm.sendEmail(info));
}

TEST(SmtpEmail, OneMessagePerReceiverInAddressOrderUntilOneIsRefused)
{
    std::vector<std::string> delivered;
    std::vector<std::string> messages;
    // Both flags start opposite to the expected result, so a job that never ran cannot pass.
    bool allSent = false;
    bool refusedSent = true;
    std::vector<std::string> afterRefusal;
    const std::string failure = runInPrivateNetwork([&] {
        const int fd = listenOnPort25();
        ASSERT_GE(fd, 0);
        {
            FakeSmtpServer server(fd, {});
            __KvoEmailInfo info = job();
            // Listed out of order on purpose: delivery is expected by address, amy before zed.
            info.receivers = {{"zed@example.org", "Zed"}, {"amy@example.org", "Amy"}};
            allSent = SmtpEmail().sendEmail(info);
            delivered = server.delivered();
            messages = server.messages();
        }
        const int again = listenOnPort25();
        ASSERT_GE(again, 0);
        FakeSmtpServer server(again, {"bob@example.org"});
        __KvoEmailInfo info = job();
        // Bob is refused after amy's message was taken, so cat must get nothing and the job must
        // report failure.
        info.receivers = {{"amy@example.org", "Amy"}, {"bob@example.org", "Bob"}, {"cat@example.org", "Cat"}};
        refusedSent = SmtpEmail().sendEmail(info);
        afterRefusal = server.delivered();
    });
    if (!failure.empty()) {
        GTEST_SKIP() << failure;
    }
    EXPECT_TRUE(allSent);
    EXPECT_EQ(delivered, (std::vector<std::string>{"<amy@example.org>", "<zed@example.org>"}));
    // Stops the test here if a message is missing, since the next lines index the list.
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_NE(messages[0].find("To: Amy amy@example.org\n"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("Subject: Alarm\n\nFan stopped\n"), std::string::npos) << messages[0];
    EXPECT_FALSE(refusedSent);
    EXPECT_EQ(afterRefusal, (std::vector<std::string>{"<amy@example.org>"}));
}

// The OSC codec against another implementation: liblo's oscsend and oscdump (Debian
// liblo-tools) on 127.0.0.1. Skipped when the tools are not installed.
#include "platform/osc.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs liblo's command line tools as child processes and exchanges OSC packets with them over
// loopback UDP, once in each direction. InPath decides whether a test is skipped, Child starts the
// tool and owns its process id and output pipe, and FreeUdpPort finds a port number to hand to a
// tool that must do the binding itself. When receiving, the test binds before the tool starts;
// when sending, it repeats the packet until the tool's captured output shows it.
extern char** environ;

namespace
{
bool InPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The last piece has no colon after it, so end becomes dirs.size() and start goes one past it,
    // which ends the loop. For "/usr/bin:/bin", 13 characters, the pieces start at 0 and 9 and the
    // next start is 14.
    while (start <= dirs.size())
    {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A child process started without a shell, optionally with its standard output in a pipe.
class Child
{
public:
    Child(const std::vector<std::string>& argv, bool capture)
    {
        // The pointers refer to argv's own strings, which outlive the spawn call. The closing null
        // marks the end of the list for posix_spawnp.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (capture && pipe(fds) == 0)
        {
            // The child performs these actions in the order they were added: the write end must
            // become standard output before both original descriptors are closed.
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
        }
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its copy of the write end, otherwise reading m_out would never reach
        // end of file after the child ends. Without capture both entries are still -1 and nothing
        // is closed.
        if (fds[1] >= 0)
            close(fds[1]);
        m_out = fds[0];
    }
    ~Child()
    {
        // After Wait() m_pid is -1, so a child already reaped is not signalled again. One still
        // running is terminated and reaped here, so that no zombie stays behind.
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    bool Started() const { return m_pid > 0; }
    // Blocks until the child ends and returns its exit code, or -1 if a signal ended it. Call it
    // only once Started() is true: given -1, waitpid would wait for any child of this process.
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reads what arrived within `ms`, appended to `text`.
    void ReadFor(int ms, std::string* text)
    {
        // One call does at most one read of 4096 bytes, so a line may arrive over several calls;
        // the caller searches the accumulated text. A time-out, a missing pipe or end of file
        // leaves the text unchanged.
        pollfd p{m_out, POLLIN, 0};
        if (m_out < 0 || poll(&p, 1, ms) <= 0)
            return;
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof(buf));
        if (n > 0)
            text->append(buf, static_cast<size_t>(n));
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// Binding to port 0 lets the system choose a number. The socket lives only inside this function,
// so the number can be bound by the tool afterwards.
int FreeUdpPort()
{
    UdpSocket s;
    s.Bind(0, "127.0.0.1");
    return s.LocalPort();
}
} // namespace

TEST(OscLiblo, MessagesFromOscsendParse)
{
    if (!InPath("oscsend"))
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    // Bound before oscsend starts, so its datagram waits in the socket's queue even though Receive
    // is called only after the tool has exited.
    UdpSocket server;
    ASSERT_TRUE(server.Bind(0, "127.0.0.1"));
    // Seven type tags go with five values, because T and F carry their value in the tag itself.
    // 9000000000 does not fit in 32 bits, so it shows that h is read at full width.
    Child send({"oscsend", "127.0.0.1", std::to_string(server.LocalPort()), "/liblo/test", "ihfdsTF", "-7",
                "9000000000", "3.5", "-0.125", "hello world"},
               false);
    ASSERT_TRUE(send.Started());
    EXPECT_EQ(send.Wait(), 0);
    ASSERT_TRUE(server.Receive(3000));
    const auto& data = server.PacketData();
    osc::PacketReader r(data.data(), data.size());
    ASSERT_TRUE(r.IsOk()) << r.Error();
    const osc::Message* m = r.PopMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Address(), "/liblo/test");
    EXPECT_EQ(m->TypeTags(), "ihfdsTF");
    osc::ArgReader a = m->Arguments();
    int32_t i = 0;
    int64_t h = 0;
    float f = 0;
    double d = 0;
    std::string s;
    bool t = false, fl = true;
    ASSERT_TRUE(a.PopInt32(&i) && a.PopInt64(&h) && a.PopFloat(&f) && a.PopDouble(&d) && a.PopString(&s) &&
                a.PopBool(&t) && a.PopBool(&fl));
    EXPECT_EQ(i, -7);
    EXPECT_EQ(h, 9000000000LL);
    // 3.5 and -0.125 are exact in binary, so plain equality holds after the trip through text and
    // network.
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(d, -0.125);
    EXPECT_EQ(s, "hello world");
    EXPECT_TRUE(t);
    EXPECT_FALSE(fl);
}

TEST(OscLiblo, OscdumpReadsOurMessagesAndBundles)
{
    if (!InPath("oscdump"))
        GTEST_SKIP() << "oscdump (liblo-tools) is not installed";
    int port = FreeUdpPort();
    Child dump({"oscdump", "-L", std::to_string(port)}, true);
    ASSERT_TRUE(dump.Started());

    osc::PacketWriter w;
    w.StartBundle()
        .AddMessage(osc::Message("/dravix/a").PushInt32(42).PushFloat(1.5f).PushString("txt"))
        .StartBundle()
        .AddMessage(osc::Message("/dravix/b").PushDouble(2.25).PushInt64(-3).PushBool(true).PushBool(false))
        .EndBundle()
        .EndBundle();
    ASSERT_TRUE(w.IsComplete());
    UdpSocket out;
    ASSERT_TRUE(out.Connect("127.0.0.1", port));

    // oscdump needs a moment to bind: send until its output shows the second message.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find("/dravix/b") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        // The result is ignored on purpose: until oscdump has bound the port, a send may be
        // refused, and the next round tries again.
        out.Send(w.Data(), w.Size());
        dump.ReadFor(200, &text);
    }
    EXPECT_NE(text.find("/dravix/a ifs 42 1.500000 \"txt\""), std::string::npos) << text;
    EXPECT_NE(text.find("/dravix/b dhTF 2.250000 -3 #T #F"), std::string::npos) << text;
}

// The control requests of the daemon: version, ports added and deleted as
// links to raw pty slaves, names, rights and hostile names.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "pal/PAL_Error.h"
#include "support/PortDaemon.h"
#include "support/TestRoot.h"
#include "vspd/VspdClient.h"

namespace {

using namespace vspdtest;

// Returns an empty string when path is missing or is no symlink. The error_code overload keeps
// read_symlink from throwing.
std::string LinkTarget(const std::string& path) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(path, error);
    return error ? std::string() : target.string();
}

// Each test starts its own daemon and one connected client; SetUp stops the test if either fails.
class VspdControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.Start());
        client = std::make_unique<Client_t>();
        ASSERT_TRUE(client->Connected());
    }

    // Add and Delete return the reply's status word. IsVirtual returns the answer word instead.
    DWORD Add(const std::string& name) {
        return client->Call(wire::kAddPortCode, Bytes(name)).Status();
    }
    DWORD Delete(const std::string& name) {
        return client->Call(wire::kDeletePortCode, Bytes(name)).Status();
    }
    DWORD IsVirtual(const std::string& name) {
        return client->Call(wire::kIsVirtualPortCode, Bytes(name)).Word();
    }

    testsupport::PortDaemon_t daemon;
    std::unique_ptr<Client_t> client;
};

TEST_F(VspdControl, ReportsTheDriverAndProtocolVersion) {
    // The version reply carries status 0 and two words: 234 and the protocol version
    // wire::kVersion.
    const Reply_t reply = client->Call(wire::kDriverVersionCode);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.Status(), 0u);
    EXPECT_EQ(reply.frame.payload, wire::Words({234, wire::kVersion}));
}

TEST_F(VspdControl, AddedPortIsALinkToARawSlaveOfItsOwn) {
    ASSERT_EQ(Add("COM5"), 0u);
    ASSERT_EQ(Add("GPS"), 0u);
    const std::string slave = LinkTarget(daemon.PortPath("COM5"));
    // rfind with position 0 only matches at the start, so this checks that the link target begins
    // with /dev/pts/.
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    EXPECT_NE(slave, LinkTarget(daemon.PortPath("GPS")));

    struct stat info {};
    ASSERT_EQ(::stat(slave.c_str(), &info), 0);
    // As root the slave gets the dialout group and mode 0660. Otherwise only the owner may read
    // and write it (0600).
    if (::geteuid() == 0) {
        const group* dialout = ::getgrnam("dialout");
        ASSERT_NE(dialout, nullptr);
        EXPECT_EQ(info.st_gid, dialout->gr_gid);
        EXPECT_EQ(info.st_mode & 0777, 0660u);
    } else {
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // Opening the link reaches the slave, whose settings must have no line editing, echo, signals,
    // output processing, CR translation or flow control.
    const int fd = ::open(daemon.PortPath("COM5").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u) << "not raw";
    EXPECT_EQ(settings.c_oflag & OPOST, 0u) << "not raw";
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u) << "not raw";

    // The lookup ignores case. Adding an existing name in any case, or with one trailing NUL,
    // returns 0 and keeps the same slave.
    EXPECT_EQ(IsVirtual("COM5"), 1u);
    EXPECT_EQ(IsVirtual("com5"), 1u) << "names compare without regard to case";
    EXPECT_EQ(IsVirtual("COM6"), 0u);
    EXPECT_EQ(Add("com5"), 0u) << "adding an existing port";
    EXPECT_EQ(Add(std::string("COM5\0", 5)), 0u) << "a trailing NUL is no part of the name";
    EXPECT_EQ(IsVirtual(std::string("GPS\0", 4)), 1u);
    EXPECT_EQ(LinkTarget(daemon.PortPath("COM5")), slave);
    // The lower-case add created no second link.
    EXPECT_FALSE(std::filesystem::is_symlink(daemon.PortPath("com5")));
}

TEST_F(VspdControl, ServesAtMost256PortsAndListsThemAll) {
    // Each name is "PORT", up to three digits and 70 x's, at most 77 characters, so all 256 are
    // valid names.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(Add("PORT" + std::to_string(i) + std::string(70, 'x')), 0u) << i;
    }
    // The 257th port is refused with ERROR_TOO_MANY_OPEN_FILES and is not registered.
    EXPECT_EQ(Add("ONEMORE"), pal::ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(IsVirtual("ONEMORE"), 0u);
    const Reply_t reply = client->Call(wire::kListPortsCode);
    std::vector<wire::PortInfo_t> ports;
    ASSERT_TRUE(wire::DecodePortList(reply.frame.payload, ports));
    EXPECT_EQ(ports.size(), 256u);
}

TEST_F(VspdControl, ListsPortsWithTheirSlavesAndCounts) {
    ASSERT_EQ(Add("COM1"), 0u);
    ASSERT_EQ(Add("COM2"), 0u);
    const Reply_t reply = client->Call(wire::kListPortsCode);
    ASSERT_EQ(reply.Status(), 0u);
    std::vector<wire::PortInfo_t> ports;
    ASSERT_TRUE(wire::DecodePortList(reply.frame.payload, ports));
    ASSERT_EQ(ports.size(), 2u);
    for (const wire::PortInfo_t& port : ports) {
        // Each listed slave is the target of that port's link, and no one has opened either port.
        EXPECT_EQ(port.slave, LinkTarget(daemon.PortPath(port.name)));
        EXPECT_EQ(port.openCount, 0u);
    }
}

// Delete matches without regard to case.
TEST_F(VspdControl, DeletedPortIsGone) {
    ASSERT_EQ(Add("COM3"), 0u);
    ASSERT_EQ(Delete("com3"), 0u);
    EXPECT_FALSE(std::filesystem::exists(daemon.PortPath("COM3")));
    EXPECT_FALSE(std::filesystem::is_symlink(daemon.PortPath("COM3")));
    EXPECT_EQ(IsVirtual("COM3"), 0u);
    // Once deleted, the name is unknown to both the open count request and a second delete.
    EXPECT_EQ(client->Call(wire::kOpenCountCode, Bytes("COM3")).Status(),
              pal::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Delete("COM3"), pal::ERROR_FILE_NOT_FOUND);
}

TEST_F(VspdControl, RefusesWhatIsNoRequestItKnows) {
    struct Case_t {
        const char* what;
        wire::Kind_t kind;
        DWORD code;
        std::uint32_t session;
        DWORD expected;
    };
    // Each frame is sent raw. Unknown codes, the write code and reply frames get 1. Session
    // requests with session 0 or an unknown session get 6.
    const Case_t cases[] = {
        {"unknown code", wire::Kind_t::Request, wire::VspCode(0x8FF), 0, 1},
        {"the write code", wire::Kind_t::Request, wire::kWriteCode, 0, 1},
        {"a reply frame", wire::Kind_t::Reply, wire::kDriverVersionCode, 0, 1},
        {"a session request without a session", wire::Kind_t::Request, wire::kReadCode, 0, 6},
        {"a session that does not exist", wire::Kind_t::Request, wire::kBufferStatusCode, 77, 6},
        {"closing a session that does not exist", wire::Kind_t::Request, wire::kCloseSessionCode, 5,
         6},
    };
    for (const Case_t& c : cases) {
        wire::Frame_t frame;
        frame.kind = c.kind;
        // A fixed id lets Await pick out the reply to this frame. The one-word payload is the same
        // in every case.
        frame.id = 900;
        frame.code = c.code;
        frame.session = c.session;
        frame.payload = wire::Words({4});
        ASSERT_EQ(wire::SendFrame(client->Fd(), frame), wire::Io_t::Ok);
        const Reply_t reply = client->Await(900);
        ASSERT_TRUE(reply.received) << c.what;
        EXPECT_EQ(reply.Status(), c.expected) << c.what;
    }
    // After all the refusals, the same connection still answers a valid request.
    EXPECT_EQ(client->Call(wire::kDriverVersionCode).Status(), 0u) << "the connection lives on";
}

// Every entry of a directory tree, for before/after comparisons.
std::set<std::string> Listing(const std::string& root, bool recursive) {
    // Errors stop the walk quietly: unreadable directories are skipped and increment takes an
    // error_code, so nothing throws.
    std::set<std::string> entries;
    std::error_code error;
    if (recursive) {
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::skip_permission_denied, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            entries.insert(it->path().string());
        }
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            entries.insert(entry.path().string());
        }
    }
    return entries;
}

TEST_F(VspdControl, HostileNamesCreateNothingOutsideThePortsDirectory) {
    // The fixed names cover empty and dot names, path pieces, an embedded NUL, control characters,
    // an 81-character name, 4000 slashes and bytes that are not valid UTF-8.
    std::vector<std::string> names = {
        "",
        ".",
        "..",
        "../COM1",
        "/tmp/evil",
        "a/b",
        "..\\..\\x",
        "COM1\\x",
        std::string("NUL\0inside", 10),
        "tab\there",
        "new\nline",
        "\x1b[31m",
        "del\x7f",
        std::string(81, 'A'),
        std::string(4000, '/'),
        "\xff\xfe",
        "\xc3",
    };
    // The fixed seed makes the same 1000 random names each run. Each has 1 to 100 bytes of any
    // value.
    std::mt19937 random(20261211);
    for (int i = 0; i < 1000; ++i) {
        std::string name(1 + random() % 100, '\0');
        for (char& c : name) {
            c = static_cast<char>(random());
        }
        names.push_back(name);
    }
    const std::string ports = daemon.Root() + "/ports";
    // The store of the port list exists from the first port on.
    ASSERT_EQ(Add("FIRST"), 0u);
    ASSERT_EQ(Delete("FIRST"), 0u);
    // The snapshots are taken only after FIRST was added and deleted, so the port store that this
    // creates is not counted as a change.
    const std::set<std::string> rootBefore = Listing(daemon.Root(), false);
    const std::set<std::string> tmpBefore = Listing("/tmp", false);
    for (const std::string& name : names) {
        const DWORD status = Add(name);
        // For names that wire::CheckPortName refuses, the daemon must return exactly that status.
        const DWORD expected = wire::CheckPortName(name);
        if (expected != 0) {
            EXPECT_EQ(status, expected) << testing::PrintToString(name);
            continue;
        }
        // A name that is valid but no text (not UTF-8) is refused as well.
        EXPECT_TRUE(status == 0 || status == pal::ERROR_INVALID_NAME)
            << testing::PrintToString(name) << " gave " << status;
        // An accepted name must appear as a symlink directly inside the ports directory and delete
        // cleanly.
        if (status == 0) {
            EXPECT_TRUE(std::filesystem::is_symlink(ports + "/" + name));
            EXPECT_EQ(Delete(name), 0u);
        }
    }
    EXPECT_EQ(Listing(daemon.Root(), false), rootBefore);
    // Others use /tmp too: only what a name could have made there counts.
    std::set<std::string> candidates;
    // The candidates are each name's part after its last slash or backslash. "../COM1" gives
    // "COM1". A name with neither has npos, and npos + 1 wraps to 0, so the whole name is kept.
    for (const std::string& name : names) {
        candidates.insert(name.substr(name.find_last_of("/\\") + 1));
    }
    for (const std::string& entry : Listing("/tmp", false)) {
        const std::string base = entry.substr(entry.rfind('/') + 1);
        // A new /tmp entry fails the test only if its name could have come from one of the names
        // sent.
        EXPECT_TRUE(tmpBefore.count(entry) == 1 || candidates.count(base) == 0) << entry;
    }
    // The ports directory ends empty, and the connection still answers.
    EXPECT_TRUE(Listing(ports, true).empty());
    EXPECT_EQ(client->Call(wire::kDriverVersionCode).Status(), 0u);
}

// A child that is nobody asks the daemon; its exit code is the first
// mismatch (0: every answer as expected).
int AsNobody(const std::string& name) {
    // The child uses _exit, so it runs none of the test process's exit handlers. Codes 10 to 16
    // each mark the step that failed.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped before the user, since a process that is no longer root can no
        // longer change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        Client_t nobody;
        if (!nobody.Connected()) {
            ::_exit(11);
        }
        // An unprivileged peer gets 5 for add and delete.
        if (nobody.Call(wire::kAddPortCode, Bytes("COM9")).Status() != 5) {
            ::_exit(12);
        }
        if (nobody.Call(wire::kDeletePortCode, Bytes(name)).Status() != 5) {
            ::_exit(13);
        }
        // Asking the open count and whether a port is virtual is open to any peer.
        const Reply_t count = nobody.Call(wire::kOpenCountCode, Bytes(name));
        if (count.Status() != 0 || count.Word() != 0) {
            ::_exit(14);
        }
        if (nobody.Call(wire::kIsVirtualPortCode, Bytes(name)).Word() != 1) {
            ::_exit(15);
        }
        // Opening a registered 9x name would create its port.
        if (nobody.Call(wire::kOpenPort9xCode, Bytes("COM6")).Status() != 5) {
            ::_exit(16);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(VspdControl, OnlyPrivilegedPeersAddAndDelete) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to become nobody";
    }
    ASSERT_EQ(Add("COM4"), 0u);
    // Registers COM6 as a 9x device index so the child's 9x open has a name to act on.
    Register9x("0006", "COM6");
    // nobody must reach the socket through the test's directories.
    ::chmod(testsupport::RunRoot().c_str(), 0711);
    // The slave is read before the child runs, so the check after it shows COM4 was neither
    // replaced nor removed.
    const std::string slave = LinkTarget(daemon.PortPath("COM4"));
    EXPECT_EQ(AsNobody("COM4"), 0);
    EXPECT_EQ(LinkTarget(daemon.PortPath("COM4")), slave) << "COM4 must survive";
    // None of the child's requests created a port: there is no COM9 link, and neither COM9 nor
    // COM6 counts as virtual.
    EXPECT_FALSE(std::filesystem::is_symlink(daemon.PortPath("COM9")));
    EXPECT_EQ(IsVirtual("COM9"), 0u);
    EXPECT_EQ(IsVirtual("COM6"), 0u);
}

}  // namespace

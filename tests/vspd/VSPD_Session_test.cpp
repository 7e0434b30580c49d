// Application sides of a port against real clients (socat, stty): bytes
// in both directions, line settings, open counts, stale bytes, waits and
// the settings a session keeps.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "pal/PAL_CommSettings.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Registry.h"
#include "support/PortDaemon.h"
#include "support/Program.h"
#include "vspd/VspdClient.h"

namespace {

using namespace vspdtest;
using testsupport::Program_t;
using testsupport::RunProgram;

// Bound in milliseconds on every wait in these tests.
constexpr int kBoundMs = 10000;

// Writes all bytes into a non-blocking master within the bound.
bool WriteAll(int fd, const std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        pollfd entry{fd, POLLOUT, 0};
        if (std::chrono::steady_clock::now() > deadline || ::poll(&entry, 1, 100) < 0) {
            return false;
        }
    }
    return true;
}

// socat argument lists that open the port in raw mode with echo off, so bytes are not echoed back,
// and copy in one direction only (-u).
std::vector<std::string> ReadPort(const std::string& port) {
    return {"socat", "-u", "FILE:" + port + ",raw,echo=0", "STDOUT"};
}
// Same as ReadPort but copying from stdin into the port.
std::vector<std::string> WritePort(const std::string& port) {
    return {"socat", "-u", "STDIN", "FILE:" + port + ",raw,echo=0"};
}

class VspdSession : public ::testing::Test {
protected:
    // Each test gets its own daemon, a connected client and a freshly added COM1 with the path of
    // its link.
    void SetUp() override {
        ASSERT_TRUE(daemon.Start());
        client = std::make_unique<Client_t>();
        ASSERT_TRUE(client->Connected());
        ASSERT_EQ(client->Call(wire::kAddPortCode, Bytes("COM1")).Status(), 0u);
        port = daemon.PortPath("COM1");
    }

    Reply_t Request(const Session_t& session, DWORD code, const std::vector<BYTE>& payload = {}) {
        return client->Call(code, payload, session.id);
    }
    // The port-wide open count. The tests below show that it counts sessions as well as client
    // opens.
    DWORD OpenCount() { return client->Call(wire::kOpenCountCode, Bytes("COM1")).Word(); }

    // Waits for changes of the open count until it is `count`.
    bool AwaitCount(const Session_t& session, DWORD count) {
        // The loop re-checks the count after each reported change. A single wait may take the
        // whole bound, so the total can exceed the deadline by up to one bound.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (OpenCount() != count) {
            const std::uint32_t id = client->Send(
                wire::kWaitForChangesCode, wire::Words({wire::kChangeOpenCount}), session.id);
            if (!client->Await(id, kBoundMs).received ||
                std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
        return true;
    }

    // Waits for changes of the open count until the client count satisfies
    // done; false when it did not within the bound.
    bool AwaitClients(const Session_t& session, const std::function<bool(DWORD)>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        // The client count is read from the session's shared status page, without a request. Each
        // wait gets only the time left, and it is false when the time is up or a wait is not
        // answered.
        while (!done(session.statusPage->clientOpens.load())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const std::uint32_t id = client->Send(
                wire::kWaitForChangesCode, wire::Words({wire::kChangeOpenCount}), session.id);
            if (left.count() <= 0 || !client->Await(id, static_cast<int>(left.count())).received) {
                return false;
            }
        }
        return true;
    }

    testsupport::PortDaemon_t daemon;
    std::unique_ptr<Client_t> client;
    std::string port;
};

TEST_F(VspdSession, SocatReceivesEveryByteUnchangedAndInOrder) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    Program_t socat(ReadPort(port));
    // socat must have the port open first, because bytes written while no client is open are
    // discarded.
    ASSERT_TRUE(AwaitClients(session, [](DWORD n) { return n > 0; })) << "socat never opened";
    std::string data;
    // All 256 byte values plus 200 NMEA-like lines must come out unchanged and in order.
    for (int byte = 0; byte < 256; ++byte) {
        data += static_cast<char>(byte);
    }
    for (int i = 0; i < 200; ++i) {
        data += "$GPGGA,123519," + std::to_string(i) + ",4807.038,N,01131.000,E*47\r\n";
    }
    ASSERT_TRUE(WriteAll(session.master, data));
    EXPECT_EQ(socat.ReadOutput(data.size(), kBoundMs), data);
}

TEST_F(VspdSession, AClientsLineSettingsAreReportedAndReadBack) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    const std::uint32_t wait = client->Send(wire::kWaitForChangesCode,
                                            wire::Words({wire::kChangeLineSettings}), session.id);
    // Answered after the wait, so the daemon holds it before the change.
    ASSERT_EQ(Request(session, wire::kBufferStatusCode).Status(), 0u);
    // Sets 4800 baud with two stop bits from the client side of the port.
    ASSERT_EQ(RunProgram({"stty", "-F", port, "4800", "cstopb"}), 0);
    const Reply_t change = client->Await(wait, kBoundMs);
    ASSERT_TRUE(change.received) << "no change reported";
    EXPECT_EQ(change.Status(), 0u);
    EXPECT_EQ(change.Word(), wire::kChangeLineSettings);

    const Reply_t reply = Request(session, wire::kGetDcbCode);
    ASSERT_EQ(reply.Status(), 0u);
    pal::DCB dcb;
    ASSERT_EQ(reply.frame.payload.size(), sizeof dcb);
    std::memcpy(&dcb, reply.frame.payload.data(), sizeof dcb);
    // The reply's size must equal the DCB, and DCBlength must report 28.
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.StopBits, pal::TWOSTOPBITS);

    // A pty keeps neither data bits nor parity (stty says so): always 8N.
    EXPECT_NE(RunProgram({"stty", "-F", port, "cs7", "parenb"}), 0);
    std::memcpy(&dcb, Request(session, wire::kGetDcbCode).frame.payload.data(), sizeof dcb);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, pal::NOPARITY);
}

TEST_F(VspdSession, BytesTheClientWritesComeOutOfRead) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    // A non-zero third timeout word (5000) lets the read below pend until data arrives. Later all
    // zeros make a read return at once.
    ASSERT_EQ(Request(session, wire::kSetTimeoutsCode, wire::Words({0, 0, 5000, 0, 0})).Status(),
              0u);
    Program_t socat(WritePort(port));
    ASSERT_TRUE(AwaitClients(session, [](DWORD n) { return n > 0; }));
    // The read is sent before socat writes, so it is still pending when the data arrives. It may
    // return only part of the text, and the loop reads on until all 15 characters are in.
    const std::uint32_t pending = client->Send(wire::kReadCode, wire::Words({100}), session.id);
    ASSERT_TRUE(socat.Write("from the client"));
    const Reply_t first = client->Await(pending, kBoundMs);
    ASSERT_TRUE(first.received);
    std::string text(first.frame.payload.begin(), first.frame.payload.end());
    while (text.size() < 15) {
        const Reply_t more = Request(session, wire::kReadCode, wire::Words({100}));
        ASSERT_TRUE(more.received && !more.frame.payload.empty()) << text;
        text.append(more.frame.payload.begin(), more.frame.payload.end());
    }
    EXPECT_EQ(text, "from the client");

    // Unread bytes wait in the buffer and show in its status.
    ASSERT_TRUE(socat.Write("0123456789"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    // Waits on data-received changes until word 0 of the buffer status, the count of unread bytes,
    // reaches 10. Reading 4 bytes then leaves 6.
    while (Request(session, wire::kBufferStatusCode).Word(0) < 10) {
        const std::uint32_t id = client->Send(wire::kWaitForChangesCode,
                                              wire::Words({wire::kChangeDataReceived}), session.id);
        ASSERT_TRUE(client->Await(id, kBoundMs).received);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    const Reply_t status = Request(session, wire::kBufferStatusCode);
    EXPECT_EQ(status.Word(0), 10u);
    EXPECT_EQ(status.Word(1), 65536u);
    EXPECT_EQ(Request(session, wire::kReadCode, wire::Words({4})).frame.payload, Bytes("0123"));
    EXPECT_EQ(Request(session, wire::kBufferStatusCode).Word(0), 6u);
    EXPECT_EQ(Request(session, wire::kReadCode, wire::Words({100})).frame.payload, Bytes("456789"));

    // Nothing to read and no read timeout: an empty reply at once.
    ASSERT_EQ(Request(session, wire::kSetTimeoutsCode, wire::Words({0, 0, 0, 0, 0})).Status(), 0u);
    const Reply_t empty = Request(session, wire::kReadCode, wire::Words({100}));
    EXPECT_TRUE(empty.received);
    EXPECT_EQ(empty.Status(), 0u);
    EXPECT_TRUE(empty.frame.payload.empty());
}

TEST_F(VspdSession, OpenCountIsClientsPlusApplicationSides) {
    EXPECT_EQ(OpenCount(), 0u);
    auto session = std::make_unique<Session_t>();
    ASSERT_TRUE(OpenSession(*client, "COM1", *session));
    EXPECT_EQ(OpenCount(), 1u);
    // With no client open, the modem control word is zero.
    EXPECT_EQ(Request(*session, wire::kGetModemControlCode).Word(), 0u) << "no client: no lines";

    auto socat = std::make_unique<Program_t>(ReadPort(port));
    ASSERT_TRUE(AwaitClients(*session, [](DWORD n) { return n == 1; }));
    EXPECT_EQ(OpenCount(), 2u);
    // The shared status page reports the same count: one session plus one socat.
    EXPECT_EQ(session->statusPage->openCount.load(), 2u);
    EXPECT_EQ(Request(*session, wire::kGetModemControlCode).Word(), 0x3u);

    {  // A session of another connection counts until that connection ends.
        Client_t other;
        Session_t second;
        ASSERT_TRUE(OpenSession(other, "COM1", second));
        EXPECT_EQ(OpenCount(), 3u);
    }
    // The other connection's session stops counting only when that connection ends, and the count
    // falls back to 2.
    EXPECT_TRUE(AwaitCount(*session, 2)) << "the other connection's end unseen";

    ASSERT_EQ(Request(*session, wire::kCloseSessionCode).Status(), 0u);
    // A closed session is not reused. A new Session_t is opened on COM1 after checking that socat
    // alone remains.
    session = std::make_unique<Session_t>();
    EXPECT_EQ(OpenCount(), 1u) << "socat alone";
    ASSERT_TRUE(OpenSession(*client, "COM1", *session));

    // Destroying the Program_t ends socat, so its close must bring the client count to zero.
    socat.reset();
    ASSERT_TRUE(AwaitClients(*session, [](DWORD n) { return n == 0; })) << "socat's close unseen";
    EXPECT_EQ(OpenCount(), 1u);
    EXPECT_EQ(Request(*session, wire::kGetModemControlCode).Word(), 0u);
}

TEST_F(VspdSession, EveryOpenOfEveryClientCounts) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    Program_t first(ReadPort(port));
    ASSERT_TRUE(AwaitClients(session, [](DWORD n) { return n == 1; }));
    // The second opener's descriptor appears only after its open event.
    Program_t second(ReadPort(port));
    ASSERT_TRUE(AwaitClients(session, [](DWORD n) { return n == 2; })) << "the second client";
    // Two socat opens plus the session give a count of 3.
    EXPECT_EQ(OpenCount(), 3u);
    first.Finish(true);
    ASSERT_TRUE(AwaitClients(session, [](DWORD n) { return n == 1; })) << "the first one's close";
    EXPECT_EQ(OpenCount(), 2u);
}

TEST_F(VspdSession, BytesWrittenWithoutAClientNeverReachALaterOne) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    // Two rounds show that the discarding still holds after a client has come and gone.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(AwaitClients(session, [](DWORD n) { return n == 0; }));
        // With no client the bytes must go nowhere (the write may be refused).
        const std::string stale(512, 'S');
        (void)!::write(session.master, stale.data(), stale.size());
        Program_t socat(ReadPort(port));
        ASSERT_TRUE(AwaitClients(session, [](DWORD n) { return n > 0; }));
        ASSERT_TRUE(WriteAll(session.master, "fresh"));
        EXPECT_EQ(socat.ReadOutput(5, kBoundMs), "fresh");
        // The second read asks for 6 bytes within 300 ms and must still see only "fresh", so no
        // stale byte came after it.
        EXPECT_EQ(socat.ReadOutput(6, 300), "fresh") << "more came after it";
    }
}

TEST_F(VspdSession, WaitsPendUntilAChangeAndEndWithTheirSession) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    // A change that happened before the wait is reported at once.
    {
        Client_t other;
        Session_t second;
        ASSERT_TRUE(OpenSession(other, "COM1", second));
    }
    const Reply_t waiting =
        Request(session, wire::kWaitForChangesCode, wire::Words({wire::kChangeOpenCount}));
    ASSERT_TRUE(waiting.received);
    EXPECT_EQ(waiting.Word(), wire::kChangeOpenCount);

    std::vector<std::uint32_t> pending;
    // Sixty-four pending waits fill the session's room for waits. The 65th must be refused with
    // ERROR_INSUFFICIENT_BUFFER.
    for (std::size_t i = 0; i < 64; ++i) {
        pending.push_back(client->Send(wire::kWaitForChangesCode,
                                       wire::Words({wire::kChangeLineSettings}), session.id));
    }
    const Reply_t tooMany =
        Request(session, wire::kWaitForChangesCode, wire::Words({wire::kChangeLineSettings}));
    EXPECT_EQ(tooMany.Status(), pal::ERROR_INSUFFICIENT_BUFFER);
    // A cancelled wait is dropped without a reply and frees its place.
    const std::uint32_t cancelled = pending.front();
    pending.erase(pending.begin());
    // The cancel gets no reply, so it is only sent. The new wait it makes room for must then be
    // accepted.
    client->Send(wire::kCancelRequestCode, wire::Words({cancelled}), session.id);
    pending.push_back(client->Send(wire::kWaitForChangesCode,
                                   wire::Words({wire::kChangeLineSettings}), session.id));
    // Closing the session must end every pending wait with ERROR_OPERATION_ABORTED. The cancelled
    // one gets no reply within 300 ms. The closed session's id then counts as an invalid handle.
    ASSERT_EQ(Request(session, wire::kCloseSessionCode).Status(), 0u);
    EXPECT_FALSE(client->Await(cancelled, 300).received) << "a cancelled request got a reply";
    for (const std::uint32_t id : pending) {
        const Reply_t ended = client->Await(id, kBoundMs);
        ASSERT_TRUE(ended.received);
        EXPECT_EQ(ended.Status(), pal::ERROR_OPERATION_ABORTED);
    }
    EXPECT_EQ(Request(session, wire::kBufferStatusCode).Status(), pal::ERROR_INVALID_HANDLE);
}

TEST_F(VspdSession, DeletingThePortEndsItsSessionsRequests) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    // A long third timeout word makes the read below pend instead of returning at once.
    ASSERT_EQ(Request(session, wire::kSetTimeoutsCode, wire::Words({0, 0, 60000, 0, 0})).Status(),
              0u);
    const std::uint32_t wait =
        client->Send(wire::kWaitForChangesCode, wire::Words({0}), session.id);
    const std::uint32_t read = client->Send(wire::kReadCode, wire::Words({10}), session.id);
    // Deleting the port ends both pending requests: the wait reports the port-deleted bit and the
    // read fails with ERROR_DEVICE_NOT_CONNECTED. The status page flags the deletion, and later
    // requests fail the same way.
    ASSERT_EQ(client->Call(wire::kDeletePortCode, Bytes("COM1")).Status(), 0u);
    const Reply_t waited = client->Await(wait, kBoundMs);
    ASSERT_TRUE(waited.received);
    EXPECT_EQ(waited.Word() & wire::kChangePortDeleted, wire::kChangePortDeleted);
    const Reply_t readEnded = client->Await(read, kBoundMs);
    ASSERT_TRUE(readEnded.received);
    EXPECT_EQ(readEnded.Status(), pal::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(session.statusPage->deleted.load(), 1u);
    EXPECT_EQ(Request(session, wire::kBufferStatusCode).Status(), pal::ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(VspdSession, KeepsItsSettingsAndRefusesWrongSizes) {
    Session_t session;
    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    struct Case_t {
        DWORD code;
        std::size_t words;
    };
    const Case_t sized[] = {
        {wire::kSetTimeoutsCode, 5},   {wire::kSetModemStatusCode, 1},
        {wire::kSetReadTimingCode, 2}, {wire::kSetWriteTimingCode, 2},
        {wire::kReadCode, 1},          {wire::kWaitForChangesCode, 1},
    };
    for (const Case_t& c : sized) {
        // Each fixed-size request is refused with one byte too few, one byte too many, or no
        // payload at all. For example, 5 words are 20 bytes, so 19, 21 and 0 are tried.
        for (const std::size_t bytes : {c.words * 4 - 1, c.words * 4 + 1, std::size_t{0}}) {
            EXPECT_EQ(Request(session, c.code, std::vector<BYTE>(bytes, 1)).Status(),
                      pal::ERROR_INVALID_PARAMETER)
                << std::hex << c.code << " with " << bytes << " bytes";
        }
    }
    // The read and write timing pairs are stored per session and read back unchanged.
    ASSERT_EQ(Request(session, wire::kSetReadTimingCode, wire::Words({7, 8})).Status(), 0u);
    ASSERT_EQ(Request(session, wire::kSetWriteTimingCode, wire::Words({9, 10})).Status(), 0u);
    EXPECT_EQ(Request(session, wire::kGetReadTimingCode).frame.payload, wire::Words({7, 8}));
    EXPECT_EQ(Request(session, wire::kGetWriteTimingCode).frame.payload, wire::Words({9, 10}));
    EXPECT_EQ(Request(session, wire::kSetModemStatusCode, wire::Words({0xB0})).Status(), 0u);
}

TEST_F(VspdSession, PagesAreSharedAndTheStatusPageIsTheDaemonsAlone) {
    Session_t session;
    DWORD status = 0;
    EXPECT_FALSE(OpenSession(*client, "COM2", session, &status));
    EXPECT_EQ(status, pal::ERROR_FILE_NOT_FOUND);
    // A name containing a path is refused with ERROR_INVALID_NAME, while an unknown port gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(OpenSession(*client, "../COM1", session, &status));
    EXPECT_EQ(status, pal::ERROR_INVALID_NAME);

    ASSERT_TRUE(OpenSession(*client, "COM1", session));
    EXPECT_EQ(session.statusPage->magic.load(), wire::kStatusMagic);
    // The status page cannot be mapped writable, and neither page can be truncated. Only the stats
    // page may be written by the session.
    EXPECT_EQ(
        ::mmap(nullptr, wire::kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, session.status, 0),
        MAP_FAILED);
    EXPECT_NE(::ftruncate(session.status, 0), 0);
    EXPECT_NE(::ftruncate(session.stats, 0), 0) << "a shrunk page would fault its readers";

    void* map =
        ::mmap(nullptr, wire::kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, session.stats, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* stats = static_cast<wire::PortStats_t*>(map);
    // Buffer status reports the written count in 32 bits, while the port list reports all 64. The
    // stored value has 1 above the low word, so only the list shows it.
    stats->sentencesWritten.store(0x100000005ull);
    stats->sentencesDropped.store(3);
    const Reply_t buffer = Request(session, wire::kBufferStatusCode);
    EXPECT_EQ(buffer.Word(2), 3u);
    EXPECT_EQ(buffer.Word(3), 5u) << "the low 32 bits";
    std::vector<wire::PortInfo_t> ports;
    ASSERT_TRUE(wire::DecodePortList(client->Call(wire::kListPortsCode).frame.payload, ports));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].sentencesWritten, 0x100000005ull);
    EXPECT_EQ(ports[0].sentencesDropped, 3u);
    EXPECT_EQ(ports[0].openCount, 1u);
    ::munmap(map, wire::kPageSize);
}

TEST_F(VspdSession, The9xOpenCreatesARegisteredPortFirst) {
    // Registers COM7 as a 9x port under the entry "0001".
    Register9x("0001", "COM7");
    Session_t session;
    DWORD status = 0;
    // An unregistered name fails and creates no port.
    EXPECT_FALSE(OpenSession(*client, "COM8", session, &status, wire::kOpenPort9xCode));
    EXPECT_EQ(status, pal::ERROR_FILE_NOT_FOUND) << "not registered";
    EXPECT_EQ(client->Call(wire::kIsVirtualPortCode, Bytes("COM8")).Word(), 0u);

    // A lower-case name finds the registration, and the port is created under the registration's
    // spelling COM7.
    ASSERT_TRUE(OpenSession(*client, "com7", session, &status, wire::kOpenPort9xCode)) << status;
    EXPECT_EQ(client->Call(wire::kIsVirtualPortCode, Bytes("COM7")).Word(), 1u);
    EXPECT_TRUE(std::filesystem::is_symlink(daemon.PortPath("COM7")))
        << "the registration's spelling";
    EXPECT_EQ(OpenCount(), 0u) << "COM1 untouched";

    Session_t onServed;
    // The 9x open of a port that is already served opens it without recreating it.
    EXPECT_TRUE(OpenSession(*client, "COM1", onServed, &status, wire::kOpenPort9xCode))
        << "a served port opens as it is";
}

}  // namespace

/*
 * Holds every served port and routes the daemon's events to them. The daemon polls the inotify
 * descriptor and the masters that Masters lists. OnSlaveEvents and OnMaster feed Recount, which
 * probes each master, counts slave opens in /proc and updates the client count through
 * SetClientOpens. Sessions attach to ports, queue reads that TakeFromMaster or RunDue finish, and
 * hear of changes through Notify. NextDeadline tells the daemon how long it may sleep before
 * RunDue must run. A port's published open count is its attached sessions plus its clients.
 */
#include "vspd/VSPD_Service.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "glo/GLO_NoCase.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Log.h"
#include "vspd/VSPD_Connection.h"
#include "vspd/VSPD_OpenCount.h"
#include "vspd/VSPD_PortList.h"
#include "vspd/VSPD_Session.h"
#include "win/WIN_Exception.h"

namespace vspd {
namespace {

namespace wire = pal::vspwire;
using pal::Log;
using pal::LogLevel_t;

// inotify reports an open before the opener's descriptor exists, and a
// close before the last reference goes: look again a little later.
constexpr auto kRecountDelay = std::chrono::milliseconds(50);
// Ptys are a system-wide resource, and the list of every port must fit one
// reply.
constexpr std::size_t kMaxPorts = 256;

}  // namespace

Service_t::Service_t(std::string portsDir) : portsDir_(std::move(portsDir)) {}

// The ports go first, closing their masters and pages; the inotify descriptor is closed only
// after.
Service_t::~Service_t() {
    ports_.clear();
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
}

bool Service_t::Start(std::string& error) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        error = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    for (const ListedPort_t& listed : LoadPortList()) {
        // A name that fails the wire check, fails IsMeasurable, or repeats an earlier name
        // ignoring case is skipped but stays in the list.
        if (wire::CheckPortName(listed.name) != 0 || !glo::IsMeasurable(listed.name) ||
            Find(listed.name) != nullptr) {
            Log(LogLevel_t::Warning, "the port list names an invalid port: " + listed.name);
            continue;
        }
        // A 9x port whose registration is gone is also removed from the list, so it is not
        // reported again at the next start.
        if (listed.nineX && Registered9xName(listed.name).empty()) {
            Log(LogLevel_t::Info, "9x port " + listed.name + " is no longer registered; dropped");
            ForgetPort(listed.name);
            continue;
        }
        DWORD status = 0;
        std::unique_ptr<Port_t> port = NewPort(listed.name, listed.nineX, status);
        // A port that cannot be recreated is logged by NewPort and stays in the list for the next
        // start; Start still returns true.
        if (port) {
            Log(LogLevel_t::Info, "port " + listed.name + " is back at " + port->SlavePath());
            ports_.push_back(std::move(port));
        }
    }
    // This runs after the listed ports are back, so their fresh links survive. Only links with
    // unserved names are removed, a leftover temporary link among them.
    RemoveStaleLinks();
    return true;
}

void Service_t::RemoveStaleLinks() {
    DIR* dir = ::opendir(portsDir_.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        const std::string path = portsDir_ + "/" + name;
        const bool served = std::any_of(ports_.begin(), ports_.end(),
                                        [&](const auto& port) { return port->Name() == name; });
        // Only symlinks are removed, so ".", ".." and regular files stay. The served test compares
        // names exactly, not ignoring case.
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && !served) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

void Service_t::Shutdown() {
    for (const auto& port : ports_) {
        port->Unpublish(portsDir_);
    }
    ports_.clear();
}

Port_t* Service_t::Find(std::string_view name) const {
    for (const auto& port : ports_) {
        // Names match ignoring ASCII case, so a search for "COM1" finds a port listed as "com1".
        if (SameName(port->Name(), name)) {
            return port.get();
        }
    }
    return nullptr;
}

std::unique_ptr<Port_t> Service_t::NewPort(const std::string& name, bool nineX, DWORD& status) {
    std::string error;
    std::unique_ptr<Port_t> port = Port_t::Create(name, nineX, error);
    if (port && !port->Publish(portsDir_, error)) {
        port.reset();
    }
    if (!port) {
        Log(LogLevel_t::Error, "port " + name + ": " + error);
        status = pal::ERROR_GEN_FAILURE;
        return nullptr;
    }
    // A failed watch only costs open events. The port is still served, and its count then changes
    // only through events on its master.
    port->watch = ::inotify_add_watch(inotify_, port->SlavePath().c_str(), IN_OPEN | IN_CLOSE);
    if (port->watch < 0) {
        Log(LogLevel_t::Warning,
            "no open events for " + port->SlavePath() + ": " + std::strerror(errno));
    }
    return port;
}

DWORD Service_t::AddPort(const std::string& name, bool nineX) {
    if (Find(name) != nullptr) {
        // Adding a name already served succeeds without any change, even when nineX differs from
        // the existing port.
        return pal::ERROR_SUCCESS;
    }
    // Example: with 256 ports served, any further add fails before a pty is taken.
    if (ports_.size() >= kMaxPorts) {
        return pal::ERROR_TOO_MANY_OPEN_FILES;
    }
    DWORD status = 0;
    std::unique_ptr<Port_t> port = NewPort(name, nineX, status);
    if (!port) {
        return status;
    }
    status = SavePort({name, nineX});
    // When the list refuses the port, its link and watch are removed and the port is destroyed on
    // return, so nothing of it remains.
    if (status != 0) {
        Log(LogLevel_t::Error,
            "port " + name + " not added: the port list refused it: " + win::DescribeError(status));
        port->Unpublish(portsDir_);
        ::inotify_rm_watch(inotify_, port->watch);
        return status;
    }
    Log(LogLevel_t::Info, "added port " + name + " at " + port->SlavePath());
    ports_.push_back(std::move(port));
    return pal::ERROR_SUCCESS;
}

DWORD Service_t::DeletePort(std::string_view name) {
    const auto found = std::find_if(ports_.begin(), ports_.end(),
                                    [&](const auto& port) { return SameName(port->Name(), name); });
    if (found == ports_.end()) {
        return pal::ERROR_FILE_NOT_FOUND;
    }
    Port_t& port = **found;
    // The list entry goes first; if it cannot be removed, the port keeps serving unchanged.
    const DWORD status = ForgetPort(port.Name());
    if (status != 0) {
        return status;
    }
    // The shared deleted flag and the change bit tell every attached side. Each side then loses
    // its pending requests with ERROR_DEVICE_NOT_CONNECTED before it is detached.
    port.Status().deleted.store(1);
    for (Session_t* session : port.sessions) {
        session->NoteChanges(wire::kChangePortDeleted);
        session->EndPending(pal::ERROR_DEVICE_NOT_CONNECTED);
        session->Detach();
    }
    if (port.watch >= 0) {
        ::inotify_rm_watch(inotify_, port.watch);
    }
    port.Unpublish(portsDir_);
    Log(LogLevel_t::Info, "deleted port " + port.Name());
    ports_.erase(found);
    return pal::ERROR_SUCCESS;
}

std::vector<wire::PortInfo_t> Service_t::List() const {
    std::vector<wire::PortInfo_t> list;
    for (const auto& port : ports_) {
        list.push_back({port->Name(), port->SlavePath(), port->Status().openCount.load(),
                        port->Stats().sentencesWritten.load(),
                        port->Stats().sentencesDropped.load()});
    }
    return list;
}

void Service_t::Attach(Session_t& session) {
    Port_t* port = session.Port();
    port->sessions.push_back(&session);
    PublishCount(*port);
    // The open-count change just published also reached this session; it is cleared, so a newly
    // attached side starts with no changes noted.
    session.ForgetChanges();
}

void Service_t::Detach(Session_t& session) {
    // Pending requests end with ERROR_OPERATION_ABORTED even for a session whose port is already
    // gone.
    session.EndPending(pal::ERROR_OPERATION_ABORTED);
    Port_t* port = session.Port();
    if (port == nullptr) {
        return;
    }
    std::erase(port->sessions, &session);
    session.Detach();
    PublishCount(*port);
}

void Service_t::Read(Session_t& session, std::uint32_t id, DWORD maximum) {
    Port_t* port = session.Port();
    Connection_t& connection = session.Connection();
    if (port == nullptr) {
        connection.Reply(id, wire::kReadCode, session.Id(), pal::ERROR_DEVICE_NOT_CONNECTED);
        return;
    }
    // The reply size is capped at kMaxPayload whatever the caller asked for.
    const DWORD limit = std::min<DWORD>(maximum, wire::kMaxPayload);
    const DWORD waitMs = session.timeouts[2];  // the read total timeout constant
    // The reply goes out at once in three cases: data is buffered and no earlier read waits (a
    // waiting read is served first to keep order), the limit is 0, or the timeout is 0. Such a
    // reply may carry no bytes. Example: maximum 100 with 30 bytes buffered returns those 30.
    if ((port->InputSize() > 0 && !session.HasPendingReads()) || limit == 0 || waitMs == 0) {
        connection.Reply(id, wire::kReadCode, session.Id(), pal::ERROR_SUCCESS,
                         port->TakeInput(limit));
        return;
    }
    // A read that would have to wait but cannot be queued fails with ERROR_INSUFFICIENT_BUFFER.
    if (!session.CanPend()) {
        connection.Reply(id, wire::kReadCode, session.Id(), pal::ERROR_INSUFFICIENT_BUFFER);
        return;
    }
    // The deadline is now plus the timeout; ExpireReads in RunDue answers the read if no data
    // finishes it first.
    session.PendRead({id, limit, Clock_t::now() + std::chrono::milliseconds(waitMs)});
}

std::vector<Service_t::Source_t> Service_t::Masters() const {
    std::vector<Source_t> sources;
    for (const auto& port : ports_) {
        // Masters of ports without clients are left out. poll reports POLLHUP on a hung-up master
        // whatever events are asked for, which would wake the loop at once every time.
        if (port->clientOpens > 0) {
            // A full input buffer takes only status packets until Read empties it.
            const short data = port->InputFull() ? 0 : POLLIN;
            sources.push_back({port->Master(), static_cast<short>(POLLPRI | data)});
        }
    }
    return sources;
}

void Service_t::OnMaster(int fd, short revents) {
    const auto found = std::find_if(ports_.begin(), ports_.end(),
                                    [&](const auto& port) { return port->Master() == fd; });
    if (found == ports_.end()) {
        return;
    }
    // The master is drained only when poll reported it readable; hungUp then comes from a read
    // that failed with EIO.
    const bool hungUp = (revents & (POLLIN | POLLPRI)) != 0 && TakeFromMaster(**found);
    // Either a hang-up seen while reading or POLLHUP/POLLERR from poll leads to a recount of this
    // port alone.
    if (hungUp || (revents & (POLLHUP | POLLERR)) != 0) {
        Recount({found->get()});
    }
}

bool Service_t::TakeFromMaster(Port_t& port) {
    const Port_t::Drained_t drained = port.Drain();
    if (drained.dataArrived) {
        // Pending reads of every session are served, in opening order, before anyone is notified
        // of the change.
        for (Session_t* session : port.sessions) {
            session->ServeReads(port);
        }
    }
    const DWORD changes = (drained.settingsChanged ? wire::kChangeLineSettings : 0) |
                          (drained.dataArrived ? wire::kChangeDataReceived : 0);
    if (changes != 0) {
        Notify(port, changes);
    }
    return drained.hungUp;
}

void Service_t::Probe(Port_t& port) {
    // A client that set its termios and closed again before we polled its
    // master left the status packet there.
    pollfd entry{port.Master(), static_cast<short>(POLLPRI | (port.InputFull() ? 0 : POLLIN)), 0};
    // A zero timeout makes this a check only; the master is drained just when something waits in
    // it.
    if (::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLPRI)) != 0) {
        TakeFromMaster(port);
    }
}

void Service_t::OnSlaveEvents() {
    alignas(inotify_event) char buffer[4096];
    std::vector<Port_t*> touched;
    for (;;) {
        // The descriptor is non-blocking, so the loop reads until the queue is empty and ends on
        // the failing read.
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record is the header plus a name of len bytes. Records of a watch that no port
            // owns are passed over.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            for (const auto& port : ports_) {
                if (port->watch == event->wd &&
                    std::find(touched.begin(), touched.end(), port.get()) == touched.end()) {
                    touched.push_back(port.get());
                }
            }
        }
    }
    const Clock_t::time_point later = Clock_t::now() + kRecountDelay;
    for (Port_t* port : touched) {
        port->recountAt = later;
    }
    // The immediate recount is followed by the one that recountAt asks for, which sees opens and
    // closes /proc did not show yet.
    Recount(touched);
}

std::optional<Clock_t::time_point> Service_t::NextDeadline() const {
    std::optional<Clock_t::time_point> next;
    const auto consider = [&next](const std::optional<Clock_t::time_point>& when) {
        // The earliest of all port recounts and session deadlines wins; none at all gives an empty
        // result.
        if (when && (!next || *when < *next)) {
            next = when;
        }
    };
    for (const auto& port : ports_) {
        consider(port->recountAt);
        for (const Session_t* session : port->sessions) {
            consider(session->NextDeadline());
        }
    }
    return next;
}

void Service_t::RunDue(Clock_t::time_point now) {
    std::vector<Port_t*> due;
    for (const auto& port : ports_) {
        // recountAt is cleared before the recount, so each deadline fires once.
        if (port->recountAt && *port->recountAt <= now) {
            port->recountAt.reset();
            due.push_back(port.get());
        }
        for (Session_t* session : port->sessions) {
            // Every session's expired reads are answered on each call, whether or not its port is
            // due.
            session->ExpireReads(now);
        }
    }
    Recount(due);
}

void Service_t::Recount(const std::vector<Port_t*>& ports) {
    if (ports.empty()) {
        return;
    }
    std::vector<std::string> slaves;
    for (const Port_t* port : ports) {
        slaves.push_back(port->SlavePath());
    }
    // Probing comes before the count and the hang-up test, so a status packet left by a client
    // that has since closed is taken while the master still holds it.
    for (Port_t* port : ports) {
        Probe(*port);
    }
    // One /proc walk serves all ports; visible[i] belongs to ports[i].
    const std::vector<DWORD> visible = CountSlaveOpens(slaves);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SetClientOpens(*ports[i], ClientOpens(ports[i]->MasterHungUp(), visible[i]));
    }
}

void Service_t::SetClientOpens(Port_t& port, DWORD clients) {
    const DWORD before = port.clientOpens;
    // This is the change from no client to at least one.
    if (before == 0 && clients > 0) {
        // Nothing written while the port had no client may reach this one.
        port.DiscardStaleOutput();
        port.ReleaseOutput();
    }
    if (before > 0 && clients == 0) {
        // Before the hold: a writer that cut a sentence for the leaving
        // client drops its rest instead of keeping it for the next one.
        port.Status().audience.fetch_add(1);
        port.HoldOutput();
    }
    port.clientOpens = clients;
    PublishCount(port);
    // This discard follows the hold, so bytes that got in before the hold are flushed and no new
    // ones can enter.
    if (before > 0 && clients == 0) {
        port.DiscardStaleOutput();
    }
}

void Service_t::PublishCount(Port_t& port) {
    wire::PortStatus_t& status = port.Status();
    // Example: two attached sessions and one client give an open count of 3.
    const DWORD count = static_cast<DWORD>(port.sessions.size()) + port.clientOpens;
    status.clientOpens.store(port.clientOpens);
    // exchange returns the old value, so the change bit goes out only when the count actually
    // changed.
    if (status.openCount.exchange(count) != count) {
        Notify(port, wire::kChangeOpenCount);
    }
}

void Service_t::Notify(Port_t& port, DWORD changes) {
    for (Session_t* session : port.sessions) {
        session->NoteChanges(changes);
    }
}

}  // namespace vspd

/*
 * Handles the requests of one application side: waits complete with change bits, reads complete
 * with the port's input or with no data once their deadline passes. Every reply goes through the
 * owning connection, tagged with the session's id. Change bits pile up in changes_ until a wait
 * reports them. One limit covers waits and reads together.
 */
#include "vspd/VSPD_Session.h"

#include "pal/PAL_Error.h"
#include "vspd/VSPD_Connection.h"

namespace vspd {
namespace {

namespace wire = pal::vspwire;

// A zero mask stands for every bit, so a wait with mask 0 is satisfied by any change.
DWORD Wanted(DWORD mask) {
    return mask == 0 ? ~DWORD{0} : mask;
}

}  // namespace

void Session_t::NoteChanges(DWORD bits) {
    changes_ |= bits;
    DWORD reported = 0;
    // Each wait is matched against all recorded bits, and reported bits are cleared only after the
    // loop, so several waits can report the same bit. Example: with changes_ at 0x5, waits with
    // masks 0x1 and 0 complete with 0x1 and 0x5, and changes_ ends at 0.
    for (auto wait = waits_.begin(); wait != waits_.end();) {
        const DWORD report = changes_ & Wanted(wait->word);
        if (report == 0) {
            ++wait;
            continue;
        }
        connection_.Reply(wait->id, wire::kWaitForChangesCode, id_, pal::ERROR_SUCCESS,
                          wire::Words({report}));
        reported |= report;
        wait = waits_.erase(wait);
    }
    // Bits that no wait wanted stay recorded for a later Wait.
    changes_ &= ~reported;
}

DWORD Session_t::Wait(std::uint32_t id, DWORD mask) {
    // Recorded bits complete the wait at once; only the reported bits are consumed, and the others
    // stay for later waits.
    const DWORD report = changes_ & Wanted(mask);
    if (report != 0) {
        changes_ &= ~report;
        connection_.Reply(id, wire::kWaitForChangesCode, id_, pal::ERROR_SUCCESS,
                          wire::Words({report}));
        return pal::ERROR_SUCCESS;
    }
    if (!CanPend()) {
        return pal::ERROR_INSUFFICIENT_BUFFER;
    }
    waits_.push_back({id, mask, std::nullopt});
    return pal::ERROR_SUCCESS;
}

void Session_t::ReplyRead(std::uint32_t id, const std::vector<BYTE>& data) {
    connection_.Reply(id, wire::kReadCode, id_, pal::ERROR_SUCCESS, data);
}

void Session_t::ServeReads(Port_t& port) {
    // Reads are served in arrival order, each taking up to its maximum, so one burst of input may
    // complete several reads; the loop stops once the input is drained.
    while (!reads_.empty() && port.InputSize() > 0) {
        const Pending_t read = reads_.front();
        reads_.pop_front();
        ReplyRead(read.id, port.TakeInput(read.word));
    }
}

void Session_t::ExpireReads(Clock_t::time_point now) {
    for (auto read = reads_.begin(); read != reads_.end();) {
        // A read without a deadline waits for data or for EndPending; a due one completes with
        // empty data.
        if (read->deadline && *read->deadline <= now) {
            ReplyRead(read->id, {});
            read = reads_.erase(read);
        } else {
            ++read;
        }
    }
}

// Only reads carry deadlines; none when no pending read has one.
std::optional<Clock_t::time_point> Session_t::NextDeadline() const {
    std::optional<Clock_t::time_point> next;
    for (const Pending_t& read : reads_) {
        if (read.deadline && (!next || *read.deadline < *next)) {
            next = read.deadline;
        }
    }
    return next;
}

// Waits are answered before reads, and both queues are emptied so no request gets a second reply.
void Session_t::EndPending(DWORD status) {
    for (const Pending_t& wait : waits_) {
        connection_.Reply(wait.id, wire::kWaitForChangesCode, id_, status);
    }
    for (const Pending_t& read : reads_) {
        connection_.Reply(read.id, wire::kReadCode, id_, status);
    }
    waits_.clear();
    reads_.clear();
}

bool Session_t::Forget(std::uint32_t id) {
    const auto matches = [id](const Pending_t& pending) { return pending.id == id; };
    // The id is looked for in both queues; a match in either gives true.
    return std::erase_if(waits_, matches) + std::erase_if(reads_, matches) > 0;
}

}  // namespace vspd

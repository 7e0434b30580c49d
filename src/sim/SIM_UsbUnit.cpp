/*
 * Simulates what a unit's USB driver shows the host. Requests arrive through Start and are either
 * answered at once or parked in read queues, which are served from queues of outgoing transfers as
 * data appears. Bytes the host writes are reassembled into packets. Link-control packets drive the
 * start handshake, and application packets reach the frame-level unit once started. A pump thread
 * waits for the unit's frames and queues them as bulk packets, with each burst announced first on
 * the interrupt pipe. All queues and flags share mutex_. The destructor sets the stop event and
 * joins the pump before closing that event.
 */
#include "sim/SIM_UsbUnit.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "iol/IOL_UsbPacket.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Sync.h"
#include "sim/SIM_Error.h"

namespace sim {
namespace {

// The answer to 16; the host keeps it less 12.
constexpr std::uint32_t kSecondReplyValue = 4096 + 12;
// Caps the latency record at 1 << 20 entries, so a test that never takes the times cannot make the
// list grow without bound.
constexpr std::size_t kQueueTimesKept = 1 << 20;

// The value goes out in four bytes, lowest byte first; for example, 0x01020304 becomes 04 03 02
// 01. Without a value, the packet carries no data.
std::vector<std::uint8_t> LinkPacket(std::uint16_t id, const std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    if (value != nullptr) {
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<std::uint8_t>(*value >> (8 * i));
        }
    }
    return iol::EncodeUsbPacket(iol::kUsbLinkControl, id, bytes, value != nullptr ? 4 : 0);
}

// The transfers that carry a packet: full chunks, then the rest; a packet
// that fills its last chunk exactly ends with a zero-length transfer.
void Split(const std::vector<std::uint8_t>& packet, std::size_t chunk,
           std::deque<std::vector<std::uint8_t>>& out) {
    // With a chunk of 64, a 100-byte packet gives transfers of 64 and 36. A 128-byte packet gives
    // 64, 64 and then 0, because the loop ends only on a short transfer. An empty packet gives one
    // empty transfer.
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = std::min(chunk, packet.size() - at);
        out.emplace_back(packet.begin() + static_cast<std::ptrdiff_t>(at),
                         packet.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (n < chunk) {
            return;
        }
    }
}

std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

UsbUnit_t::UsbUnit_t(UsbUnitConfig_t config)
    : config_(std::move(config)),
      unit_(config_.unit, clock_),
      stopEvent_(pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr)) {
    // The event is created manual-reset and unset, so once the destructor sets it, it stays set
    // for the pump's wait.
    if (stopEvent_ == 0) {
        throw Error_t(__FILE__, __LINE__, "cannot create the simulated unit's stop event");
    }
    // The pump starts in the body, after the mutex, the queues and the unit it touches have been
    // built.
    pump_ = std::thread([this] { Pump(); });
}

UsbUnit_t::~UsbUnit_t() {
    // Setting the event makes WaitFrame return Cancelled, which ends the pump. The handle is
    // closed only after the join, so the pump never waits on a closed handle.
    pal::SetEvent(stopEvent_);
    pump_.join();
    pal::CloseHandle(stopEvent_);
}

void UsbUnit_t::Start(const std::shared_ptr<pal::DeviceRequest_t>& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once unplugged, every request fails here before its kind is looked at.
    if (!plugged_) {
        request->Complete(pal::ERROR_DEVICE_NOT_CONNECTED, nullptr, 0);
        return;
    }
    switch (request->Kind()) {
        case pal::RequestKind_t::Write:
            // A write completes at once with its full length, before its bytes are parsed. Every
            // size is recorded, zero included.
            writeSizes_.push_back(request->Input().size());
            request->Complete(0, nullptr, static_cast<pal::DWORD>(request->Input().size()));
            HostWrote(request->Input());
            return;
        case pal::RequestKind_t::Read:
            bulkReads_.push_back(request);
            ServeBulk();
            return;
        case pal::RequestKind_t::Control:
            break;
    }
    switch (request->Code()) {
        case pal::kUsbIoctlDriverVersion:
            // The driver version is answered as 4 bytes and the packet size as 2, each from the
            // configured fault values.
            request->Complete(0, &config_.usb.driverVersion, 4);
            return;
        case pal::kUsbIoctlPacketSize:
            request->Complete(0, &config_.usb.packetSize, 2);
            return;
        case pal::kUsbIoctlInterruptRead:
            interruptReads_.push_back(request);
            ServeInterrupt();
            return;
        default:
            // Any other control code fails with ERROR_INVALID_FUNCTION.
            request->Complete(pal::ERROR_INVALID_FUNCTION, nullptr, 0);
    }
}

void UsbUnit_t::Cancelled(const pal::DeviceRequest_t& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This only removes the parked entry from both queues; the request itself is not completed
    // here.
    for (auto* queue : {&interruptReads_, &bulkReads_}) {
        queue->erase(std::remove_if(queue->begin(), queue->end(),
                                    [&](const Request_t& r) { return r.get() == &request; }),
                     queue->end());
    }
}

// Counted, not flagged: a new handle's Opened may come before the late
// Closed of the one before it.
void UsbUnit_t::Opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++opens_;
}

void UsbUnit_t::Closed() {
    // The next host starts from scratch; what a test queued for it stays.
    std::lock_guard<std::mutex> lock(mutex_);
    // opens_ never goes below zero. For example, Opened, Opened, Closed leaves 1 and keeps the
    // state; the second Closed resets it. A Closed with no Opened still resets.
    if (opens_ > 0 && --opens_ > 0) {
        return;
    }
    started_ = false;
    announced_ = false;
    bulkOut_.clear();
    written_.clear();
}

void UsbUnit_t::SendOnInterrupt(const std::vector<std::uint8_t>& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueInterruptPacket(packet);
}

void UsbUnit_t::SendOnBulk(const std::vector<std::uint8_t>& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueBulkPacket(packet);
}

void UsbUnit_t::Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Parked reads of both pipes fail at once. Nothing in this class sets plugged_ back to true.
    plugged_ = false;
    for (auto* queue : {&interruptReads_, &bulkReads_}) {
        for (const Request_t& request : *queue) {
            request->Complete(pal::ERROR_DEVICE_NOT_CONNECTED, nullptr, 0);
        }
        queue->clear();
    }
}

bool UsbUnit_t::IsPlugged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

std::vector<std::size_t> UsbUnit_t::BulkWriteSizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeSizes_;
}

std::vector<std::int64_t> UsbUnit_t::TakeBulkQueueTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Hands over the recorded times and leaves an empty list, which makes room under the cap
    // again.
    return std::exchange(queueTimes_, {});
}

void UsbUnit_t::QueueInterruptPacket(const std::vector<std::uint8_t>& packet) {
    Split(packet, kInterruptChunk, interruptOut_);
    ServeInterrupt();
}

void UsbUnit_t::QueueBulkPacket(const std::vector<std::uint8_t>& packet) {
    const std::optional<iol::UsbPacketHeader_t> header =
        iol::ParseUsbPacketHeader(packet.data(), packet.size());
    // Only application packets are timed, and once the cap is reached none are until the list is
    // taken.
    if (header && header->type == iol::kUsbApplication && queueTimes_.size() < kQueueTimesKept) {
        queueTimes_.push_back(SteadyNanoseconds());
    }
    Split(packet, kBulkChunk, bulkOut_);
    // Only the first packet of a burst queues a data-available packet on the interrupt pipe.
    // announced_ stays true until ServeBulk ends the burst with an empty read, so later packets of
    // the same burst are not announced again.
    if (!announced_) {
        announced_ = true;
        QueueInterruptPacket(LinkPacket(iol::kUsbDataAvailable, nullptr));
    }
    ServeBulk();
}

void UsbUnit_t::ServeInterrupt() {
    // Parked reads and queued transfers are paired in order until either queue runs empty.
    while (!interruptReads_.empty() && !interruptOut_.empty()) {
        const Request_t request = interruptReads_.front();
        interruptReads_.pop_front();
        const Transfer_t& transfer = interruptOut_.front();
        // A request cancelled a moment ago (its Cancelled call still to
        // come) takes nothing: the transfer waits for the next read.
        if (request->Complete(0, transfer.data(), static_cast<pal::DWORD>(transfer.size()))) {
            interruptOut_.pop_front();
        }
    }
}

void UsbUnit_t::ServeBulk() {
    while (!bulkReads_.empty()) {
        const Request_t request = bulkReads_.front();
        bulkReads_.pop_front();
        if (bulkOut_.empty()) {
            // Nothing more to send: the burst ends with an empty transfer,
            // and new data is announced again.
            if (request->Complete(0, nullptr, 0)) {
                announced_ = false;
            }
            continue;
        }
        Transfer_t& transfer = bulkOut_.front();
        // A read smaller than the transfer takes the first bytes, and the rest stays at the front.
        // For example, 4096 bytes against a 1000-byte read leave 3096 for the next read.
        const std::size_t n = std::min<std::size_t>(transfer.size(), request->OutputCapacity());
        if (!request->Complete(0, transfer.data(), static_cast<pal::DWORD>(n))) {
            continue;  // cancelled: the bytes stay for the next read
        }
        if (n == transfer.size()) {
            bulkOut_.pop_front();
        } else {
            transfer.erase(transfer.begin(), transfer.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
}

void UsbUnit_t::HostWrote(const std::vector<std::uint8_t>& bytes) {
    // Packets are cut by their header's size field, so a host that leaves
    // out a zero-length write still gets through; the sizes are recorded
    // for the tests that check the host's rule.
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    for (;;) {
        const auto header = iol::ParseUsbPacketHeader(written_.data(), written_.size());
        // Waits while no header can be parsed yet or its data is still short. For example, a
        // header giving 10 data bytes needs kUsbHeaderSize + 10 bytes buffered. Several packets in
        // one write are taken in turn.
        if (!header || written_.size() - iol::kUsbHeaderSize < header->dataSize) {
            return;
        }
        const auto end =
            written_.begin() + static_cast<std::ptrdiff_t>(iol::kUsbHeaderSize + header->dataSize);
        const std::vector<std::uint8_t> packet(written_.begin(), end);
        written_.erase(written_.begin(), end);
        HostPacket(packet);
    }
}

void UsbUnit_t::HostPacket(const std::vector<std::uint8_t>& packet) {
    const auto view = iol::ParseUsbPacket(packet.data(), packet.size());
    // Bytes that do not parse as a packet have already left written_ and are dropped.
    if (!view) {
        return;
    }
    if (view->header.type == iol::kUsbLinkControl) {
        // The start request marks the host started and answers with the configured unit id. With
        // the fault set, the request is ignored and started_ stays false, so later application
        // packets and the pump's frames are all dropped.
        if (view->header.id == iol::kUsbStartRequest && !config_.usb.noStartConfirmation) {
            started_ = true;
            QueueInterruptPacket(LinkPacket(iol::kUsbStartConfirmation, &config_.unit.unitId));
        } else if (view->header.id == iol::kUsbSecondRequest && started_ &&
                   !config_.usb.noStartReply) {
            QueueInterruptPacket(LinkPacket(iol::kUsbSecondReply, &kSecondReplyValue));
        }
        return;
    }
    // Application packets that arrive before a confirmed start are dropped.
    if (view->header.type == iol::kUsbApplication && started_) {
        RawFrame_t frame;
        frame.id = view->header.id;
        frame.data.assign(view->data, view->data + view->size);
        unit_.FromHost(frame);  // its answers come through the pump
    }
}

void UsbUnit_t::Pump() {
    for (;;) {
        RawFrame_t frame;
        // Blocks with no timeout until a frame comes or the stop event is set.
        if (unit_.WaitFrame(pal::INFINITE, stopEvent_, frame) == Unit_t::Wait_t::Cancelled) {
            return;
        }
        std::vector<std::uint8_t> packet = iol::EncodeUsbPacket(
            iol::kUsbApplication, frame.id, frame.data.data(), frame.data.size());
        if (frame.malformed) {
            packet[8] ^= 0x01;  // the size field no longer matches
        }
        // The lock is taken only after the wait, so mutex_ is never held while waiting for a
        // frame. A frame is dropped unless a handle is open, the unit is plugged and the host has
        // started.
        std::lock_guard<std::mutex> lock(mutex_);
        if (opens_ > 0 && plugged_ && started_) {
            QueueBulkPacket(packet);
        }
    }
}

}  // namespace sim

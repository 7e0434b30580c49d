/*
 * Stands in for the kernel's usbfs under the umockdev preload. EmulatedBus_t writes a sysfs record
 * with hand-built descriptors for each device and attaches an ioctl handler to its /dev/bus/usb
 * node, and HandleIoctl passes each ioctl to that device's Handle. Claims, releases and
 * kernel-driver ioctls only change flags under mutex_. Transfers go through a submit, reap and
 * discard cycle: Submit records an Urb_t in urbs_ and hands a pal::DeviceRequest_t to the
 * simulated unit, and Reap later returns the oldest finished one with its status and data. Unplug,
 * FailNextUrb and HoldBulkReads let a test steer that cycle from its own thread, and
 * RestartUnderPreload re-executes the program so the preload is in place.
 */
#include "support/usb/EmulatedUsb.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>
#include <cstring>

#include "pal/PAL_Error.h"
#include "pal/PAL_UsbPath.h"

namespace usbtest {
namespace {

// The unit interface's endpoint addresses. Submit accepts transfers on these three only, and each
// must come with its matching transfer type.
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kBulkOut = 0x02;
constexpr std::uint8_t kInterruptIn = 0x83;

// Appends a 16-bit value low byte first, so 0x1234 becomes 0x34 then 0x12.
void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Appends one 7-byte endpoint descriptor: four single bytes, the two-byte size, then one last byte
// that is 1 for type 3 (the interrupt endpoint here) and 0 for the bulk ones. Descriptors divides
// by this 7 to count endpoints.
void Endpoint(std::vector<std::uint8_t>& bytes, std::uint8_t address, std::uint8_t type,
              std::uint16_t size) {
    bytes.insert(bytes.end(), {7, 5, address, type});
    Put16(bytes, size);
    bytes.push_back(type == 3 ? 1 : 0);
}

// The device descriptor, then the one configuration with its interfaces.
std::vector<std::uint8_t> Descriptors(const DeviceShape_t& shape) {
    std::vector<std::uint8_t> device = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
    Put16(device, shape.vendor);
    Put16(device, shape.product);
    device.insert(device.end(), {0x00, 0x01, 0, 0, 0, 1});

    std::vector<std::uint8_t> interfaces;
    std::uint8_t number = 0;
    // With otherInterfaceFirst the extra interface takes number 0, so the unit's interface becomes
    // 1 and the configuration counts two interfaces.
    if (shape.otherInterfaceFirst) {
        // Bulk both ways but no interrupt pipe: not a unit.
        interfaces.insert(interfaces.end(), {9, 4, number++, 0, 2, 0xff, 0, 0, 0});
        Endpoint(interfaces, 0x84, 2, 64);
        Endpoint(interfaces, 0x05, 2, 64);
    }
    // The unit's endpoints are built separately first, so their count can go into the interface
    // descriptor ahead of them. Each endpoint left out of the shape lowers that count.
    std::vector<std::uint8_t> endpoints;
    if (shape.bulkIn) {
        Endpoint(endpoints, kBulkIn, 2, 64);
    }
    if (shape.bulkOut) {
        Endpoint(endpoints, kBulkOut, 2, shape.bulkOutPacketSize);
    }
    if (shape.interruptIn) {
        Endpoint(endpoints, kInterruptIn, 3, 64);
    }
    interfaces.insert(
        interfaces.end(),
        {9, 4, number++, 0, static_cast<std::uint8_t>(endpoints.size() / 7), 0xff, 0, 0, 0});
    interfaces.insert(interfaces.end(), endpoints.begin(), endpoints.end());

    std::vector<std::uint8_t> config = {9, 2};
    // The total length covers the 9-byte configuration descriptor and everything after it. All
    // three endpoints alone give 9 + (9 + 3 * 7) = 39; with the extra interface first, the total
    // is 9 + (9 + 2 * 7) + 30 = 62.
    Put16(config, static_cast<std::uint16_t>(9 + interfaces.size()));
    // number was incremented once per interface, so here it is the interface count.
    config.insert(config.end(), {number, 1, 0, 0x80, 50});
    config.insert(config.end(), interfaces.begin(), interfaces.end());
    device.insert(device.end(), config.begin(), config.end());
    return device;
}

// Two lowercase hex digits per byte; digits has room for those two and the terminating NUL.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// A simulated unit's answer in usbfs terms.
int UrbStatusOf(pal::DWORD error) {
    // Only success, abort and disconnect get their own status; every other error becomes -EPROTO.
    // Reap stores the result in the URB's status.
    switch (error) {
        case pal::ERROR_SUCCESS:
            return 0;
        case pal::ERROR_OPERATION_ABORTED:
            return -ENOENT;
        case pal::ERROR_DEVICE_NOT_CONNECTED:
            return -ENODEV;
        default:
            return -EPROTO;
    }
}

// Answers the client's ioctl. A zero error means a return value of 0; anything else means -1 with
// that error as errno.
void Complete(UMockdevIoctlClient* client, int error) {
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
}

}  // namespace

// One URB between its submit and its reap.
struct EmulatedDevice_t::Urb_t {
    UMockdevIoctlData* data = nullptr;              // the client's usbdevfs_urb, referenced
    std::shared_ptr<pal::DeviceRequest_t> request;  // null: failed at once
    std::vector<std::uint8_t> input;                // what an IN transfer got
    pal::OVERLAPPED outcome{};                      // the request's error and count
    int status = 0;                                 // when request is null
    bool discarded = false;

    // Drops the reference Submit took with umockdev_ioctl_data_resolve. This happens whenever an
    // Urb_t is erased unrecorded or Reap's copy goes out of scope.
    ~Urb_t() { umockdev_ioctl_data_unref(data); }
    usbdevfs_urb* Get() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
    // Decides what Reap may return and what Discard may still cancel. A URB counts as done if it
    // was discarded, if a queued fault failed it at once, or if the unit or Unplug completed its
    // request.
    bool Done() const { return discarded || !request || request->IsDone(); }
};

bool PreloadActive() {
    // Loaded, not merely named: a preload the loader could not find leaves
    // LD_PRELOAD set and the real /sys and /dev in place.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libumockdev-preload") != std::string::npos) {
            return true;
        }
    }
    return false;
}

void RestartUnderPreload(char** argv, const char* preload) {
    constexpr const char* kTried = "QUORVEL_USB_PRELOAD_TRIED";
    // kTried is set before the exec and is inherited. A restarted process whose preload still did
    // not load therefore returns here instead of executing itself again.
    if (PreloadActive() || std::getenv(kTried) != nullptr) {
        return;
    }
    // The preload goes first, ahead of anything LD_PRELOAD already listed, joined with a colon.
    std::string list = preload;
    if (const char* old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0') {
        list += std::string(":") + old;
    }
    setenv("LD_PRELOAD", list.c_str(), 1);
    setenv(kTried, "1", 1);
    // On success execv does not return, and the process starts over with the same argv.
    execv("/proc/self/exe", argv);
    // exec failed: go on without; the tests skip.
}

EmulatedDevice_t::EmulatedDevice_t(const DeviceShape_t& shape, sim::UsbUnitConfig_t unit,
                                   std::uint8_t bus, std::uint8_t port)
    : shape_(shape),
      bus_(bus),
      port_(port),
      unit_(std::make_unique<sim::UsbUnit_t>(std::move(unit))) {}

EmulatedDevice_t::~EmulatedDevice_t() = default;

std::string EmulatedDevice_t::Path() const {
    return pal::UsbUnitPath({{shape_.vendor, shape_.product}, bus_, {port_}});
}

void EmulatedDevice_t::Unplug() {
    {
        // Requests are completed with ERROR_DEVICE_NOT_CONNECTED under our lock, so no Reap or
        // Discard sees them half done. Held reads never reached the unit, so only this loop ends
        // them. With plugged_ false, later submits and empty reaps answer ENODEV.
        std::lock_guard<std::mutex> lock(mutex_);
        plugged_ = false;
        for (const auto& urb : urbs_) {
            if (urb->request) {  // held ones too, which the unit never saw
                urb->request->Complete(pal::ERROR_DEVICE_NOT_CONNECTED, nullptr, 0);
            }
        }
    }
    unit_->Unplug();  // completes what is pending with 1167: ENODEV at the reap
}

void EmulatedDevice_t::FailNextUrb(std::uint8_t endpoint, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Faults queue per endpoint. Submit takes them oldest first, one per URB, whatever the URB's
    // type.
    faults_[endpoint].push_back(error);
}

// Affects only bulk IN URBs submitted while it is set. Clearing it does not start URBs that are
// already held.
void EmulatedDevice_t::HoldBulkReads(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdBulkReads_ = hold;
}

bool EmulatedDevice_t::InterfaceClaimed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return claimed_;
}

bool EmulatedDevice_t::KernelDriverDetached() {
    std::lock_guard<std::mutex> lock(mutex_);
    return detached_;
}

bool EmulatedDevice_t::KernelDriverReattached() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reattached_;
}

int EmulatedDevice_t::DiscardedUrbs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return discarded_;
}

// Counts URBs submitted and not yet reaped, including finished ones.
int EmulatedDevice_t::UrbsInFlight() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(urbs_.size());
}

// Dispatches on the ioctl request. Every case it knows answers the client itself and returns true;
// any other request returns false unanswered.
bool EmulatedDevice_t::Handle(UMockdevIoctlClient* client) {
    switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
            // The capability word is written straight into the client's guint32 through the
            // resolved argument.
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
            const guint32 value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(caps->data, &value, sizeof value);
            umockdev_ioctl_data_unref(caps);
            Complete(client, 0);
            return true;
        }
        case USBDEVFS_CLAIMINTERFACE:
            return Claim(client, false);
        case USBDEVFS_DISCONNECT_CLAIM:
            return Claim(client, true);
        case USBDEVFS_RELEASEINTERFACE:
            return Release(client);
        case USBDEVFS_GETDRIVER:
            return GetDriver(client);
        case USBDEVFS_IOCTL:
            return KernelIoctl(client);
        case USBDEVFS_SETINTERFACE:
        // Interface settings, halts and endpoint resets succeed without changing any state.
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            Complete(client, 0);
            return true;
        case USBDEVFS_SUBMITURB:
            return Submit(client);
        case USBDEVFS_REAPURB:
        // Both reap ioctls get the same answer. Reap never waits, so a blocking reap with nothing
        // finished also gets EAGAIN.
        case USBDEVFS_REAPURBNDELAY:
            return Reap(client);
        case USBDEVFS_DISCARDURB:
            return Discard(client);
        default:
            return false;
    }
}

// Checks run in order. Unplugged gives ENODEV. A claim held elsewhere or already held here gives
// EBUSY. A bound kernel driver gives EBUSY unless it was detached before or this is a
// disconnect-and-claim. Success tells the unit it was opened.
bool EmulatedDevice_t::Claim(UMockdevIoctlClient* client, bool disconnectFirst) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) {
        Complete(client, ENODEV);
    } else if (shape_.claimedElsewhere || claimed_) {
        Complete(client, EBUSY);
    } else if (shape_.kernelDriverBound && !detached_ && !disconnectFirst) {
        Complete(client, EBUSY);  // the kernel driver holds it
    } else {
        // A disconnect-and-claim detaches only when a driver was bound; a driver detached earlier
        // stays detached.
        detached_ = detached_ || (disconnectFirst && shape_.kernelDriverBound);
        claimed_ = true;
        unit_->Opened();
        Complete(client, 0);
    }
    return true;
}

// Clears the claim and tells the unit it was closed even after an unplug, so the claim never
// outlives the device; the answer is still ENODEV in that case.
bool EmulatedDevice_t::Release(UMockdevIoctlClient* client) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (claimed_) {
        claimed_ = false;
        unit_->Closed();
    }
    Complete(client, plugged_ ? 0 : ENODEV);
    return true;
}

bool EmulatedDevice_t::GetDriver(UMockdevIoctlClient* client) {
    std::lock_guard<std::mutex> lock(mutex_);
    // ENODATA means no driver, either because none was bound or because it was detached.
    if (!shape_.kernelDriverBound || detached_) {
        Complete(client, ENODATA);
        return true;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* driver =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
    auto* value = reinterpret_cast<usbdevfs_getdriver*>(driver->data);
    std::snprintf(value->driver, sizeof value->driver, "%s", "serial");
    umockdev_ioctl_data_unref(driver);
    Complete(client, 0);
    return true;
}

bool EmulatedDevice_t::KernelIoctl(UMockdevIoctlClient* client) {
    // The inner ioctl code is read from the client before mutex_ is taken, since only the flags
    // need the lock.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
    const int code = reinterpret_cast<usbdevfs_ioctl*>(data->data)->ioctl_code;
    umockdev_ioctl_data_unref(data);
    std::lock_guard<std::mutex> lock(mutex_);
    // A disconnect succeeds only while a bound driver is still attached, and a connect only after
    // a detach. A connect also sets reattached_, which nothing clears. Any other code or state
    // gets ENODATA.
    if (code == static_cast<int>(USBDEVFS_DISCONNECT) && shape_.kernelDriverBound && !detached_) {
        detached_ = true;
        Complete(client, 0);
    } else if (code == static_cast<int>(USBDEVFS_CONNECT) && detached_) {
        detached_ = false;
        reattached_ = true;
        Complete(client, 0);
    } else {
        Complete(client, ENODATA);
    }
    return true;
}

bool EmulatedDevice_t::Submit(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The header, and for bulk OUT the outgoing bytes, are copied from the client before mutex_ is
    // taken. A negative buffer_length counts as 0.
    auto urb = std::make_unique<Urb_t>();
    urb->data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    const usbdevfs_urb& header = *urb->Get();
    const std::size_t length = static_cast<std::size_t>(std::max(header.buffer_length, 0));
    std::vector<std::uint8_t> output;
    // Only the bulk OUT endpoint's data is read here; IN URBs get their bytes in Reap.
    if (header.endpoint == kBulkOut && length > 0) {
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            urb->data, G_STRUCT_OFFSET(usbdevfs_urb, buffer), length, nullptr);
        output.assign(buffer->data, buffer->data + length);
        umockdev_ioctl_data_unref(buffer);
    }

    std::lock_guard<std::mutex> lock(mutex_);
    // An unplugged device records nothing, so there is nothing left to reap for this submit.
    if (!plugged_) {
        Complete(client, ENODEV);
        return true;
    }
    // A queued fault ends the URB at once. It has no request, so it is done, the submit itself
    // succeeds, and Reap reports -error as its status. For example, FailNextUrb(0x81, EPIPE) gives
    // status -EPIPE.
    auto& faults = faults_[header.endpoint];
    if (!faults.empty()) {
        urb->status = -faults.front();
        faults.erase(faults.begin());
        urbs_.push_back(std::move(urb));
        Complete(client, 0);
        return true;
    }
    // Endpoint and type must match. Bulk on 0x02 writes the copied bytes, bulk on 0x81 reads into
    // urb->input, and interrupt on 0x83 becomes a control request with kUsbIoctlInterruptRead. Any
    // other pair is refused with EINVAL, and the Urb_t is freed without being recorded.
    const bool isInterrupt = header.type == USBDEVFS_URB_TYPE_INTERRUPT;
    if (header.endpoint == kBulkOut && header.type == USBDEVFS_URB_TYPE_BULK) {
        urb->request = std::make_shared<pal::DeviceRequest_t>(
            pal::RequestKind_t::Write, 0, std::move(output), nullptr, 0, &urb->outcome, nullptr);
    } else if (header.endpoint == kBulkIn && header.type == USBDEVFS_URB_TYPE_BULK) {
        // input is sized before the request takes its data pointer and is never resized
        // afterwards, so that pointer stays valid until Reap copies from it.
        urb->input.resize(length);
        urb->request = std::make_shared<pal::DeviceRequest_t>(
            pal::RequestKind_t::Read, 0, std::vector<pal::BYTE>{}, urb->input.data(),
            static_cast<pal::DWORD>(length), &urb->outcome, nullptr);
    } else if (header.endpoint == kInterruptIn && isInterrupt) {
        urb->input.resize(length);
        urb->request = std::make_shared<pal::DeviceRequest_t>(
            pal::RequestKind_t::Control, pal::kUsbIoctlInterruptRead, std::vector<pal::BYTE>{},
            urb->input.data(), static_cast<pal::DWORD>(length), &urb->outcome, nullptr);
    } else {
        Complete(client, EINVAL);
        return true;
    }
    // request is copied out because urb is moved into urbs_ below.
    const auto request = urb->request;
    // A held read is recorded and answered but never started; only Discard or Unplug can finish
    // it.
    const bool held = holdBulkReads_ && header.endpoint == kBulkIn;
    urbs_.push_back(std::move(urb));
    Complete(client, 0);
    if (held) {
        return true;
    }
    // The unit may complete at once and takes its own lock; ours is held so
    // the reap cannot meet a URB half recorded (lock order: ours, then the unit's).
    unit_->Start(request);
    return true;
}

// Returns the oldest finished URB in submission order and leaves unfinished ones queued. With none
// finished it answers EAGAIN, or ENODEV after an unplug.
bool EmulatedDevice_t::Reap(UMockdevIoctlClient* client) {
    std::unique_ptr<Urb_t> urb;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(urbs_.begin(), urbs_.end(),
                                     [](const std::unique_ptr<Urb_t>& u) { return u->Done(); });
        if (it == urbs_.end()) {
            Complete(client, plugged_ ? EAGAIN : ENODEV);
            return true;
        }
        // The URB is removed from urbs_ under the lock and then filled in without it; nothing else
        // can reach it once it is out of the list.
        urb = std::move(*it);
        urbs_.erase(it);
    }
    usbdevfs_urb* header = urb->Get();
    // actual_length stays 0 unless the request succeeded.
    header->actual_length = 0;
    if (urb->discarded) {
        header->status = -ENOENT;
    } else if (!urb->request) {
        header->status = urb->status;
    } else {
        // A finished request's outcome, read back the way a caller would.
        const auto error = static_cast<pal::DWORD>(urb->outcome.Internal);
        const auto count = static_cast<pal::DWORD>(urb->outcome.InternalHigh);
        header->status = UrbStatusOf(error);
        // A failed request reports length 0 whatever its count. On success a write reports its
        // count, and reads and interrupt reads also copy that many bytes into the client's buffer.
        if (error == 0) {
            header->actual_length = static_cast<int>(count);
            if (urb->request->Kind() != pal::RequestKind_t::Write && count > 0) {
                // The client's buffer, written directly: the address space is shared.
                std::memcpy(header->buffer, urb->input.data(), count);
            }
        }
    }
    // The reap argument is a pointer-sized slot. It receives the URB's client address from
    // urb->data, which tells the caller which submit finished. urb is destroyed after this and
    // drops its reference.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
    umockdev_ioctl_data_set_ptr(pointer, 0, urb->data);
    umockdev_ioctl_data_unref(pointer);
    Complete(client, 0);
    return true;
}

bool EmulatedDevice_t::Discard(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The discard argument is the URB's address in the client, compared with each record's
    // client_addr.
    const gulong address = *reinterpret_cast<gulong*>(arg->data);
    std::shared_ptr<pal::DeviceRequest_t> request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(urbs_.begin(), urbs_.end(), [&](const auto& urb) {
            // Finished URBs are not matched, so a discard that comes after completion gets EINVAL
            // and the URB is reaped with its real outcome.
            return urb->data->client_addr == address && !urb->Done();
        });
        if (it == urbs_.end()) {
            Complete(client, EINVAL);  // done already: it is reaped as it ended
            return true;
        }
        request = (*it)->request;
        // A request that refuses this completion leaves the URB as it was and answers EINVAL.
        if (!request->Complete(pal::ERROR_OPERATION_ABORTED, nullptr, 0)) {
            Complete(client, EINVAL);
            return true;
        }
        (*it)->discarded = true;
        // discarded makes Reap report -ENOENT for this URB, and discarded_ counts it for
        // DiscardedUrbs.
        ++discarded_;
        Complete(client, 0);
    }
    unit_->Cancelled(*request);  // unknown to it when held: ignored
    return true;
}

namespace {

// Trampoline for the handle-ioctl signal. device is the raw EmulatedDevice_t pointer given at
// connect time, kept alive by the bus's devices_ list.
gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
    return static_cast<EmulatedDevice_t*>(device)->Handle(client) ? TRUE : FALSE;
}

}  // namespace

EmulatedBus_t::EmulatedBus_t() : testbed_(umockdev_testbed_new()) {}

// The handlers are unreferenced before the test bed. The devices they point at stay alive in
// devices_ until the members are destroyed after this body.
EmulatedBus_t::~EmulatedBus_t() {
    for (UMockdevIoctlBase* handler : handlers_) {
        g_object_unref(handler);
    }
    g_object_unref(testbed_);
}

void EmulatedBus_t::Remove(const std::shared_ptr<EmulatedDevice_t>& device) {
    // Unplug comes first, so every pending URB ends with ENODEV before the node and record go
    // away.
    device->Unplug();
    char syspath[128];
    // This path must match the P: line Add wrote for the same bus and port, with /sys in front.
    std::snprintf(syspath, sizeof syspath, "/sys/devices/pci0000:00/0000:00:14.0/usb%d/%d-%d",
                  device->Bus(), device->Bus(), device->Port());
    umockdev_testbed_uevent(testbed_, syspath, "remove");
    umockdev_testbed_remove_device(testbed_, syspath);
}

std::shared_ptr<EmulatedDevice_t> EmulatedBus_t::Add(const DeviceShape_t& shape,
                                                     sim::UsbUnitConfig_t unit) {
    // Ports count up from 1 by the number of devices ever added. Remove does not take a device out
    // of devices_, so ports are never reused.
    const auto port = static_cast<std::uint8_t>(devices_.size() + 1);
    const std::uint8_t bus = 1;
    auto device = std::make_shared<EmulatedDevice_t>(shape, std::move(unit), bus, port);
    const int number = port + 1;  // 1 is the root hub's
    char node[64];
    // For example, the first device is port 1, device number 2, node /dev/bus/usb/001/002; the
    // second gets 003.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, number);

    // The handler is attached to the node before the sysfs record exists. A failure is reported to
    // gtest, and the test goes on.
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(HandleIoctl), device.get());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node, handler, &error)) {
        ADD_FAILURE() << "cannot attach the ioctl handler: " << (error ? error->message : "");
        g_clear_error(&error);
    }
    handlers_.push_back(handler);

    char record[4096];
    // A umockdev record: P is the sysfs path, N the device node, E the properties, A the
    // attributes (each value ending in an escaped newline), and H the descriptors as hex.
    std::snprintf(record, sizeof record,
                  "P: /devices/pci0000:00/0000:00:14.0/usb%d/%d-%d\n"
                  "N: bus/usb/%03d/%03d\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\n"
                  "E: BUSNUM=%03d\n"
                  "E: DEVNUM=%03d\n"
                  "E: DEVNAME=/dev/bus/usb/%03d/%03d\n"
                  "A: busnum=%d\\n\n"
                  "A: devnum=%d\\n\n"
                  "A: bConfigurationValue=1\\n\n"
                  "A: speed=480\\n\n"
                  "H: descriptors=%s\n",
                  bus, bus, port, bus, number, bus, number, bus, number, bus, number,
                  Hex(Descriptors(shape)).c_str());
    if (!umockdev_testbed_add_from_string(testbed_, record, &error)) {
        ADD_FAILURE() << "cannot add the device: " << (error ? error->message : "");
        g_clear_error(&error);
    }
    // Kept so the device outlives the handler that points at it, and so the next port is one
    // higher.
    devices_.push_back(device);
    return device;
}

}  // namespace usbtest

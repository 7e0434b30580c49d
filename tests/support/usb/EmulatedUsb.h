// Emulated USB units for the tests of the libusb driver: devices that an
// unmodified libusb finds in sysfs and opens through /dev/bus/usb under the
// umockdev preload. Their usbfs ioctls are answered here; behind the
// endpoints stands a simulated unit (sim::UsbUnit_t) at the packet level, the
// same one the simulated driver serves, so start-up, announcements, packets
// and faults are alike on both paths.
//
// Needs the process to run under libumockdev-preload (PreloadActive tells).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SIM_UsbUnit.h"

using UMockdevTestbed = struct _UMockdevTestbed;
using UMockdevIoctlBase = struct _UMockdevIoctlBase;
using UMockdevIoctlClient = struct _UMockdevIoctlClient;
using UMockdevIoctlData = struct _UMockdevIoctlData;

namespace usbtest {

// Whether libumockdev-preload is loaded, so sysfs and /dev are ours.
bool PreloadActive();
// Without the preload, starts the program again with preload (a list for
// LD_PRELOAD) ahead of what LD_PRELOAD held; once only, so a preload that
// cannot load leaves PreloadActive false instead of looping. Call first
// thing in main.
void RestartUnderPreload(char** argv, const char* preload);

// How a device looks on the bus.
struct DeviceShape_t {
    std::uint16_t vendor = 0x1234;
    std::uint16_t product = 0x5678;
    bool bulkIn = true;
    bool bulkOut = true;
    bool interruptIn = true;
    bool otherInterfaceFirst = false;  // a non-unit interface 0, the unit at 1
    bool kernelDriverBound = false;    // the unit's interface held by a kernel driver
    bool claimedElsewhere = false;     // every claim fails with EBUSY
    std::uint16_t bulkOutPacketSize = 64;
};

class EmulatedBus_t;

// One device on the bus. Thread-safe: the ioctl handler runs on umockdev's
// thread, the simulated unit completes on its own, tests call from theirs.
class EmulatedDevice_t {
public:
    EmulatedDevice_t(const DeviceShape_t& shape, sim::UsbUnitConfig_t unit, std::uint8_t bus,
                     std::uint8_t port);
    ~EmulatedDevice_t();

    sim::UsbUnit_t& Unit() { return *unit_; }
    const DeviceShape_t& Shape() const { return shape_; }
    // The driver's path of the unit: "\\?\usb#vid_...#B-P#{...}".
    std::string Path() const;
    std::uint8_t Bus() const { return bus_; }
    std::uint8_t Port() const { return port_; }

    // The device is gone: pending URBs complete with ENODEV and every later
    // submit fails with it.
    void Unplug();
    // The next URB submitted to endpoint completes at once with -error.
    void FailNextUrb(std::uint8_t endpoint, int error);
    // While set, bulk IN URBs stay pending (the unit NAKs them) instead of
    // reaching the unit, which ends an idle read with an empty transfer.
    void HoldBulkReads(bool hold);

    bool InterfaceClaimed();
    bool KernelDriverDetached();
    bool KernelDriverReattached();
    int DiscardedUrbs();
    int UrbsInFlight();

    // umockdev's thread; true when the ioctl was answered.
    bool Handle(UMockdevIoctlClient* client);

private:
    struct Urb_t;

    bool Submit(UMockdevIoctlClient* client);
    bool Reap(UMockdevIoctlClient* client);
    bool Discard(UMockdevIoctlClient* client);
    bool Claim(UMockdevIoctlClient* client, bool disconnectFirst);
    bool Release(UMockdevIoctlClient* client);
    bool KernelIoctl(UMockdevIoctlClient* client);
    bool GetDriver(UMockdevIoctlClient* client);

    const DeviceShape_t shape_;
    const std::uint8_t bus_;
    const std::uint8_t port_;
    std::unique_ptr<sim::UsbUnit_t> unit_;

    std::mutex mutex_;
    std::vector<std::unique_ptr<Urb_t>> urbs_;         // submitted, not yet reaped
    std::map<std::uint8_t, std::vector<int>> faults_;  // by endpoint
    bool plugged_ = true;
    bool holdBulkReads_ = false;
    bool claimed_ = false;
    bool detached_ = false;
    bool reattached_ = false;
    int discarded_ = 0;
};

// A umockdev test bed with devices on it. One per test; add the devices
// before the libusb context that should see them is made.
class EmulatedBus_t {
public:
    EmulatedBus_t();
    ~EmulatedBus_t();
    EmulatedBus_t(const EmulatedBus_t&) = delete;
    EmulatedBus_t& operator=(const EmulatedBus_t&) = delete;

    // A device at port N of bus 1, N counting from 1.
    std::shared_ptr<EmulatedDevice_t> Add(const DeviceShape_t& shape,
                                          sim::UsbUnitConfig_t unit = {});
    // Pulls the device out (EmulatedDevice_t::Unplug) and takes it off the
    // bus: its sysfs record goes, with a remove uevent.
    void Remove(const std::shared_ptr<EmulatedDevice_t>& device);

private:
    UMockdevTestbed* testbed_ = nullptr;
    std::vector<std::shared_ptr<EmulatedDevice_t>> devices_;
    std::vector<UMockdevIoctlBase*> handlers_;
};

}  // namespace usbtest

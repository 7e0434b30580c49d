/*
 * Serves USB units through libusb. UsbDriver_t enumerates the bus, keeps only devices whose ids
 * are configured and that have a unit interface, and names each by a canonical path. Find opens a
 * unit at most once, sharing it through a weak-pointer map. An open UsbUnitDevice_t turns each
 * request into a plan with PlanUsbRequest: answer at once, fail, or submit an asynchronous bulk or
 * interrupt transfer. Completions run on the single event thread owned by UsbContext_t, which
 * every unit keeps alive through a shared pointer. A per-unit mutex guards the in-flight map and
 * the vanished flag.
 */
#include "pal/PAL_UsbDriver.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "pal/PAL_Error.h"
#include "pal/PAL_UsbIds.h"
#include "pal/PAL_UsbPath.h"
#include "pal/internal/PAL_UsbError.h"

namespace pal {
namespace {

// Sent as a 4-byte little-endian answer to the driver-version control request.
constexpr std::uint32_t kDriverVersion = 1;

// Set through testhooks::FailUsbInit; Create then returns null as though libusb_init had failed,
// and HasUsb reports false.
std::atomic<bool> failInit{false};

// The libusb context and the one thread that handles its events, so runs
// every transfer's completion. Held by the driver and by each open unit, so
// the thread outlives the last transfer.
class UsbContext_t {
public:
    static std::shared_ptr<UsbContext_t> Create() {
        libusb_context* context = nullptr;
        if (failInit || libusb_init(&context) != LIBUSB_SUCCESS) {
            return nullptr;
        }
        return std::make_shared<UsbContext_t>(context);
    }

    explicit UsbContext_t(libusb_context* context) : context_(context) {
        // Started in the constructor body, after context_ and stopping_ are initialised, so
        // HandleEvents never sees them unset.
        events_ = std::thread([this] { HandleEvents(); });
    }

    ~UsbContext_t() {
        // stopping_ is set before the interrupt so the loop sees it once libusb_handle_events
        // returns. The join precedes libusb_exit because the thread is still using the context
        // until then.
        stopping_ = true;
        libusb_interrupt_event_handler(context_);  // stays pending if not yet waiting
        events_.join();
        libusb_exit(context_);
    }

    UsbContext_t(const UsbContext_t&) = delete;
    UsbContext_t& operator=(const UsbContext_t&) = delete;

    libusb_context* Get() const { return context_; }

private:
    void HandleEvents() {
        while (!stopping_) {
            const int result = libusb_handle_events(context_);
            // On other errors the loop pauses 100 ms before retrying; the pause is skipped once
            // stopping.
            if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_INTERRUPTED && !stopping_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no spinning
            }
        }
    }

    libusb_context* const context_;
    std::atomic<bool> stopping_{false};
    std::thread events_;
};

// The devices of one enumeration of the bus, released with it.
class DeviceList_t {
public:
    explicit DeviceList_t(libusb_context* context)
        : count_(std::max<ssize_t>(libusb_get_device_list(context, &list_), 0)) {}
    ~DeviceList_t() {
        if (list_ != nullptr) {
            // The 1 also drops the list's references to each listed device.
            libusb_free_device_list(list_, 1);
        }
    }
    DeviceList_t(const DeviceList_t&) = delete;
    DeviceList_t& operator=(const DeviceList_t&) = delete;

    libusb_device* const* begin() const { return list_; }
    libusb_device* const* end() const { return list_ + count_; }

private:
    // Must stay declared before count_: it is set to null first, and only then does count_'s
    // initialiser fill it. Swapping the two would overwrite the fetched list with null.
    libusb_device** list_ = nullptr;
    const ssize_t count_;
};

// A listed device's unit interface, as the active configuration shows it.
std::optional<UsbUnitInterface_t> UnitInterfaceOf(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
        return std::nullopt;
    }
    const std::optional<UsbUnitInterface_t> unit = FindUnitInterface(*config);
    libusb_free_config_descriptor(config);
    return unit;
}

std::optional<UsbUnitLocation_t> LocationOf(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) {
        return std::nullopt;
    }
    std::uint8_t ports[kMaxUsbPortDepth];
    const int depth = libusb_get_port_numbers(device, ports, kMaxUsbPortDepth);
    // Also catches negative error codes, such as a port chain deeper than kMaxUsbPortDepth.
    if (depth <= 0) {
        return std::nullopt;  // a root hub
    }
    return UsbUnitLocation_t{{descriptor.idVendor, descriptor.idProduct},
                             libusb_get_bus_number(device),
                             {ports, ports + depth}};
}

// An open unit. Its transfers complete on the event thread; everything else
// runs on the threads that issue, cancel and close.
class UsbUnitDevice_t final : public Device_t {
public:
    // Takes over a handle whose interface is already claimed; the destructor releases that
    // interface and closes the handle.
    UsbUnitDevice_t(std::shared_ptr<UsbContext_t> context, libusb_device_handle* handle,
                    const UsbUnitInterface_t& unit)
        : context_(std::move(context)), handle_(handle), unit_(unit) {}

    // The last handle is gone: whatever is still in flight is cancelled and
    // waited for (libusb completes every transfer, a vanished device's too)
    // before the interface is given back.
    ~UsbUnitDevice_t() override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (auto& entry : inFlight_) {
                // A finishing transfer is about to be freed by Finish, so it must not be
                // cancelled. wait drops the mutex while blocked, letting Finish erase entries.
                if (!entry.second->finishing) {
                    libusb_cancel_transfer(entry.second->transfer);
                }
            }
            idle_.wait(lock, [this] { return inFlight_.empty(); });
        }
        libusb_release_interface(handle_, unit_.number);
        libusb_close(handle_);
    }

    UsbUnitDevice_t(const UsbUnitDevice_t&) = delete;
    UsbUnitDevice_t& operator=(const UsbUnitDevice_t&) = delete;

    void Start(const std::shared_ptr<DeviceRequest_t>& request) override {
        // Once the unit has vanished, requests fail with ERROR_DEVICE_NOT_CONNECTED without
        // touching libusb.
        if (Vanished()) {
            request->Complete(ERROR_DEVICE_NOT_CONNECTED, nullptr, 0);
            return;
        }
        const UsbRequestPlan_t plan = PlanUsbRequest(*request, unit_);
        switch (plan.action) {
            case UsbRequestPlan_t::Action_t::Answer:
                request->Complete(ERROR_SUCCESS, plan.answer.data(),
                                  static_cast<DWORD>(plan.answer.size()));
                return;
            case UsbRequestPlan_t::Action_t::Fail:
                request->Complete(plan.error, nullptr, 0);
                return;
            case UsbRequestPlan_t::Action_t::Transfer:
                Submit(request, plan);
                return;
        }
    }

    void Cancelled(const DeviceRequest_t& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only transfers still recorded and not finishing are cancelled; requests answered at once
        // are never in the map.
        const auto it = inFlight_.find(&request);
        if (it != inFlight_.end() && !it->second->finishing) {
            libusb_cancel_transfer(it->second->transfer);  // completes on the event thread
        }
    }

private:
    // Once submitted, the record is owned by inFlight_. libusb's user_data points at it, and
    // device lets the static callback reach the unit.
    struct Transfer_t {
        UsbUnitDevice_t* device;
        std::shared_ptr<DeviceRequest_t> request;
        libusb_transfer* transfer;
        std::vector<unsigned char> buffer;
        // Its completion has begun: the transfer is about to be freed, so
        // nobody may cancel it any more. Guarded by mutex_.
        bool finishing = false;
    };

    bool Vanished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return vanished_;
    }

    void Submit(const std::shared_ptr<DeviceRequest_t>& request, const UsbRequestPlan_t& plan) {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (transfer == nullptr) {
            request->Complete(ERROR_NOT_ENOUGH_MEMORY, nullptr, 0);
            return;
        }
        auto record = std::make_unique<Transfer_t>(Transfer_t{this, request, transfer, {}});
        // A write copies its input into the buffer so the data lives until completion. A read's
        // buffer is plan.length bytes, which PlanUsbRequest has already capped.
        if (request->Kind() == RequestKind_t::Write) {
            record->buffer.assign(request->Input().begin(), request->Input().end());
        } else {
            record->buffer.resize(plan.length);
        }
        const int length = static_cast<int>(record->buffer.size());
        if (plan.type == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
            // A timeout of 0 means none: only completion, cancellation or device loss ends the
            // transfer.
            libusb_fill_interrupt_transfer(transfer, handle_, plan.endpoint, record->buffer.data(),
                                           length, &TransferDone, record.get(), 0);
        } else {
            libusb_fill_bulk_transfer(transfer, handle_, plan.endpoint, record->buffer.data(),
                                      length, &TransferDone, record.get(), 0);
        }
        // Submitted under the lock, so a completion or cancel never meets a
        // transfer that is not yet recorded.
        std::unique_lock<std::mutex> lock(mutex_);
        // After the unit vanishes, submission is skipped and reported as LIBUSB_ERROR_NO_DEVICE.
        const int result = vanished_ ? LIBUSB_ERROR_NO_DEVICE : libusb_submit_transfer(transfer);
        if (result == LIBUSB_SUCCESS) {
            inFlight_.emplace(request.get(), std::move(record));
            return;
        }
        // Only a no-device result marks the unit vanished; other failures leave later requests
        // free to try. The lock is released before Complete, and the record is destroyed on
        // return.
        vanished_ = vanished_ || result == LIBUSB_ERROR_NO_DEVICE;
        lock.unlock();
        libusb_free_transfer(transfer);
        request->Complete(UsbErrorCode(result), nullptr, 0);
    }

    // Static because libusb takes a plain function pointer.
    static void LIBUSB_CALL TransferDone(libusb_transfer* transfer) {
        auto* record = static_cast<Transfer_t*>(transfer->user_data);
        record->device->Finish(*record);
    }

    // Event thread. A cancelled request was completed with 995 already, so
    // completing it again does nothing.
    void Finish(Transfer_t& record) {
        const DWORD error = UsbTransferStatusCode(record.transfer->status);
        // Limits the reported count to between 0 and the buffer size; a 64-byte read that got 64
        // reports 64.
        const int count =
            std::clamp(record.transfer->actual_length, 0, static_cast<int>(record.buffer.size()));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock before Complete, so neither the destructor nor Cancelled will
            // cancel a transfer that is freed just below.
            record.finishing = true;
            vanished_ = vanished_ || error == ERROR_DEVICE_NOT_CONNECTED;
        }
        // Runs without the unit's mutex held.
        record.request->Complete(error, record.buffer.data(), static_cast<DWORD>(count));
        libusb_free_transfer(record.transfer);
        // The last touch of the device: its destructor may go on from here.
        std::lock_guard<std::mutex> lock(mutex_);
        // Erasing destroys the record together with its buffer and request pointer, so record must
        // not be used after this line.
        inFlight_.erase(record.request.get());
        if (inFlight_.empty()) {
            // Wakes the destructor, which waits on idle_ for an empty map.
            idle_.notify_all();
        }
    }

    // Keeps the event thread running for as long as this unit can have transfers.
    const std::shared_ptr<UsbContext_t> context_;
    libusb_device_handle* const handle_;
    const UsbUnitInterface_t unit_;

    std::mutex mutex_;
    std::condition_variable idle_;  // inFlight_ became empty
    // Keyed by the request's address, so Cancelled can find a transfer from the request alone.
    std::map<const DeviceRequest_t*, std::unique_ptr<Transfer_t>> inFlight_;  // mutex_
    bool vanished_ = false;                                                   // mutex_
};

// Opens and claims the unit at a location; null when it cannot be had.
std::shared_ptr<UsbUnitDevice_t> OpenUnit(const std::shared_ptr<UsbContext_t>& context,
                                          const UsbUnitLocation_t& location) {
    // Enumerates the bus afresh on each open and uses the first device at the location.
    const DeviceList_t devices(context->Get());
    for (libusb_device* device : devices) {
        if (LocationOf(device) != location) {
            continue;
        }
        const std::optional<UsbUnitInterface_t> unit = UnitInterfaceOf(device);
        libusb_device_handle* handle = nullptr;
        // A matching device that lacks a unit interface or fails to open gives null at once,
        // without looking at further devices.
        if (!unit || libusb_open(device, &handle) != LIBUSB_SUCCESS) {
            return nullptr;
        }
        libusb_set_auto_detach_kernel_driver(handle, 1);  // given back on release
        // With auto-detach set, claiming takes the interface from any kernel driver.
        if (libusb_claim_interface(handle, unit->number) != LIBUSB_SUCCESS) {
            libusb_close(handle);
            return nullptr;
        }
        // Alternate setting 0 is in force after the claim, so only a non-zero setting has to be
        // selected.
        if (unit->altSetting != 0 &&
            libusb_set_interface_alt_setting(handle, unit->number, unit->altSetting) !=
                LIBUSB_SUCCESS) {
            libusb_release_interface(handle, unit->number);
            libusb_close(handle);
            return nullptr;
        }
        return std::make_shared<UsbUnitDevice_t>(context, handle, *unit);
    }
    return nullptr;
}

}  // namespace

UsbRequestPlan_t PlanUsbRequest(const DeviceRequest_t& request, const UsbUnitInterface_t& unit) {
    UsbRequestPlan_t plan;
    // transfer fills the transfer fields of the plan. answer writes value low byte first: a packet
    // size of 64 with size 2 gives the bytes 64 and 0.
    const auto transfer = [&](std::uint8_t endpoint, std::uint8_t type, std::size_t length) {
        plan.action = UsbRequestPlan_t::Action_t::Transfer;
        plan.endpoint = endpoint;
        plan.type = type;
        plan.length = length;
    };
    const auto answer = [&](std::uint32_t value, std::size_t size) {
        plan.action = UsbRequestPlan_t::Action_t::Answer;
        for (std::size_t i = 0; i < size; ++i) {
            plan.answer.push_back(static_cast<BYTE>(value >> (8 * i)));
        }
    };
    switch (request.Kind()) {
        case RequestKind_t::Write:
            // Returns before the zero-length check, so an empty write is still submitted as a
            // transfer.
            transfer(unit.bulkOut, LIBUSB_TRANSFER_TYPE_BULK, request.Input().size());
            return plan;
        case RequestKind_t::Read:
            transfer(unit.bulkIn, LIBUSB_TRANSFER_TYPE_BULK,
                     std::min<std::size_t>(request.OutputCapacity(), kUsbBulkChunk));
            break;
        case RequestKind_t::Control:
            if (request.Code() == kUsbIoctlDriverVersion) {
                answer(kDriverVersion, 4);
            } else if (request.Code() == kUsbIoctlPacketSize) {
                answer(unit.packetSize, 2);
            } else if (request.Code() == kUsbIoctlInterruptRead) {
                transfer(unit.interruptIn, LIBUSB_TRANSFER_TYPE_INTERRUPT,
                         std::min<std::size_t>(request.OutputCapacity(), kUsbInterruptChunk));
            } else {
                // Any other control code fails with ERROR_INVALID_FUNCTION.
                plan.error = ERROR_INVALID_FUNCTION;
            }
            break;
    }
    if (plan.action == UsbRequestPlan_t::Action_t::Transfer && plan.length == 0) {
        // For example, a read whose output capacity is 0 becomes an Answer with no bytes, which
        // Start completes as success with count 0.
        answer(0, 0);  // nothing to read into: done at once
    }
    return plan;
}

struct UsbDriver_t::State_t {
    std::shared_ptr<UsbContext_t> context;
    std::mutex mutex;
    // The open units by canonical path, so a second open meets the same
    // device (and the device model's sharing rule). Guarded by mutex.
    std::map<std::string, std::weak_ptr<UsbUnitDevice_t>> open;
};

UsbDriver_t::UsbDriver_t() : state_(std::make_shared<State_t>()) {
    // context may be null, and Find, HasUsb and UnitPaths each check for that.
    state_->context = UsbContext_t::Create();
}

UsbDriver_t::~UsbDriver_t() = default;

bool UsbDriver_t::HasUsb() const {
    return state_->context != nullptr;
}

std::shared_ptr<Device_t> UsbDriver_t::Find(const std::string& path) {
    const std::optional<UsbUnitLocation_t> location = ParseUsbUnitPath(path);
    // A path that parses is still refused unless its ids are in the configured list.
    if (!location || !state_->context || !IsListedUsbId(ConfiguredUsbIds(), location->id)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& open = state_->open;
    // Expired entries are purged on each Find so closed units do not pile up.
    for (auto it = open.begin(); it != open.end();) {
        it = it->second.expired() ? open.erase(it) : std::next(it);
    }
    // The key is rebuilt from the parsed location, so different spellings of one unit share one
    // entry.
    const std::string key = UsbUnitPath(*location);
    if (const auto it = open.find(key); it != open.end()) {
        if (std::shared_ptr<UsbUnitDevice_t> device = it->second.lock()) {
            return device;
        }
    }
    // Opened while the driver's mutex is held, so two threads cannot both claim the same unit.
    std::shared_ptr<UsbUnitDevice_t> device = OpenUnit(state_->context, *location);
    if (device) {
        open[key] = device;
    }
    return device;
}

// Lists units without opening them; the list is empty when there is no libusb context or no
// configured ids.
std::vector<std::string> UsbDriver_t::UnitPaths() {
    const std::vector<UsbId_t> ids = ConfiguredUsbIds();
    if (!state_->context || ids.empty()) {
        return {};
    }
    std::vector<std::string> paths;
    const DeviceList_t devices(state_->context->Get());
    for (libusb_device* device : devices) {
        const std::optional<UsbUnitLocation_t> location = LocationOf(device);
        if (location && IsListedUsbId(ids, location->id) && UnitInterfaceOf(device)) {
            paths.push_back(UsbUnitPath(*location));
        }
    }
    return paths;
}

// The first call creates and registers the driver; later calls return that same instance.
std::shared_ptr<UsbDriver_t> InstallUsbUnits() {
    static std::mutex mutex;
    static std::shared_ptr<UsbDriver_t> installed;
    std::lock_guard<std::mutex> lock(mutex);
    if (!installed) {
        installed = std::make_shared<UsbDriver_t>();
        RegisterDriver(installed);
    }
    return installed;
}

namespace testhooks {

void FailUsbInit(bool fail) {
    // Affects only later UsbContext_t::Create calls; a driver already built keeps its context.
    failInit = fail;
}

}  // namespace testhooks

}  // namespace pal

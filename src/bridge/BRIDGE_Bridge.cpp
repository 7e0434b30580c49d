#include "bridge/BRIDGE_Bridge.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "afx/AFX_InstanceLock.h"
#include "app/FirstFreePort.h"
#include "app/ProgramInfo.h"
#include "app/RxThread.h"
#include "app/UnitFilter.h"
#include "app/VspManager.h"
#include "bridge/BRIDGE_HeadlessUI.h"
#include "iou/IOU_Exception.h"
#include "iou/IOU_Utilities.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_Log.h"
#include "pal/PAL_PortDaemon.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_UsbDriver.h"
#include "sim/SIM_UsbBus.h"
#include "thr/THR_Event.h"
#include "vsp/VSP_Exception.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"

namespace bridge {
namespace {

constexpr pal::DWORD kDaemonStartMs = 10000;
constexpr pal::DWORD kSearchIntervalMs = 3000;

void Info(const std::string& text) {
    pal::Log(pal::LogLevel_t::Info, text);
}
void Error(const std::string& text) {
    pal::Log(pal::LogLevel_t::Error, text);
}

// A message as one log line; the product name fills texts that name it.
std::string Message(int id) {
    const win::ResourceString_t resource(id, __FILE__, __LINE__);
    std::string text =
        resource.Text().find("%0") == std::string::npos
            ? resource.Text()
            : resource.Format(app::ProgramInfo_t::Get().ProductName(), __FILE__, __LINE__);
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

std::string PortPath(const std::string& name) {
    return pal::PortsDirectory() + "/" + name;
}

// False when the bridge cannot serve ports.
bool EnsurePort(app::VspManager_t& manager) {
    std::vector<std::string> names = manager.GetPortNames();
    if (names.empty()) {
        std::string name = app::FirstFreePortName(names);
        if (name.empty()) {
            Error("no port exists and COM1 to COM16 are all taken; add one with quorvel-ports");
            return false;
        }
        try {
            manager.AddPort(name);
        } catch (const vsp::Exception_t& failure) {
            if (failure.code == pal::ERROR_ACCESS_DENIED) {
                Error(Message(123));
            } else {
                Error("cannot create " + name + ": " + failure.message);
            }
            return false;
        }
        Info("created " + name);
        names = manager.GetPortNames();
    }
    for (const std::string& name : names) {
        Info("port " + name + " at " + PortPath(name));
    }
    return true;
}

struct Unit_t {
    std::uint32_t unitId;
    iou::UnitEntry_t entry;
};

// The unit to bridge, if present. A failed search sets failure (the same
// failure is logged once, not at every search).
std::optional<Unit_t> FindUnit(const Options_t& options, std::string& failure) {
    iou::UnitMap_t usable;
    try {
        usable = app::UsableUnits(iou::EnumerateUnits());
        failure.clear();
    } catch (const iou::FutureApi_t&) {
        failure = Message(5831);
    } catch (const glo::Exception_t& error) {
        failure = "the search for units failed: " + error.message;
    }
    if (options.unitId) {
        const auto found = usable.find(*options.unitId);
        if (found == usable.end()) {
            return std::nullopt;
        }
        return Unit_t{found->first, found->second};
    }
    if (usable.empty()) {
        return std::nullopt;
    }
    return Unit_t{usable.begin()->first, usable.begin()->second};
}

std::string Describe(const Unit_t& unit) {
    return "unit " + std::to_string(unit.unitId) + " (" + unit.entry.displayName + ")";
}

// Waits for a usable unit; nothing once stop is signalled.
std::optional<Unit_t> AwaitUnit(const Options_t& options, HeadlessUI_t& ui, pal::HANDLE stop) {
    bool told = false;
    std::string logged;
    for (;;) {
        std::string failure;
        if (auto unit = FindUnit(options, failure)) {
            return unit;
        }
        if (!failure.empty() && failure != logged) {
            Error(failure);
        }
        logged = failure;
        if (!told) {
            Info(options.unitId ? "waiting for unit " + std::to_string(*options.unitId)
                                : std::string("waiting for a GPS unit"));
            told = true;
        }
        if (ui.Serve(stop, kSearchIntervalMs) == HeadlessUI_t::Wake_t::Stopped) {
            return std::nullopt;
        }
    }
}

// Runs the receive thread until it ends or stop is signalled. False when
// the thread did not end in time: it still holds the manager then.
bool Bridge(const std::shared_ptr<app::VspManager_t>& manager, const Unit_t& unit, HeadlessUI_t& ui,
            pal::HANDLE stop) {
    Info("bridging " + Describe(unit) + " to the ports in use");
    app::RxThreadOwner_t thread;
    thread.Start(ui.Window(), manager, unit.entry.devicePath);
    const HeadlessUI_t::Wake_t wake = ui.Serve(stop, pal::INFINITE);
    thread.Stop();  // its event, then at most 3000 ms
    if (wake == HeadlessUI_t::Wake_t::RxEnded) {
        Info("lost " + Describe(unit) + ": the bridge ended; searching again every " +
             std::to_string(kSearchIntervalMs / 1000) + " s");
        return true;
    }
    // Its end is always announced; until then it may write to the ports.
    const thr::Event_t never(nullptr, true, false, nullptr);
    return ui.Serve(never.GetHandle(), app::kLateRxEndMs) == HeadlessUI_t::Wake_t::RxEnded;
}

// Starts the daemon when it does not answer; false (logged) when it cannot.
bool EnsureDaemon() {
    if (pal::PortDaemonAnswers()) {
        return true;
    }
    Info("starting the port driver daemon");
    const pal::DWORD status = pal::StartPortDaemon(kDaemonStartMs);
    if (status != 0) {
        Error(Message(113));
        Error("the port driver daemon did not start: " + win::SystemMessageText(status, 0));
        return false;
    }
    return true;
}

// The daemon answering and a manager over it with at least one port; null
// (logged) when that cannot be had.
std::shared_ptr<app::VspManager_t> TakeOverPorts() {
    if (!EnsureDaemon()) {
        return nullptr;
    }
    auto manager = std::make_shared<app::VspManager_t>();
    if (!EnsurePort(*manager)) {
        return nullptr;
    }
    return manager;
}

int Serve(const Options_t& options, pal::HANDLE stop) {
    const app::ProgramInfo_t& program = app::ProgramInfo_t::Get();
    const afx::InstanceLock_t lock(program.WindowClassName());
    if (lock.IsAlreadyRunning()) {
        Error(program.ProductName() + " is already running (the program or another bridge)");
        return 1;
    }
    std::shared_ptr<app::VspManager_t> manager = TakeOverPorts();
    if (!manager) {
        return 1;
    }
    sim::InstallSimulatedUnits();
    pal::InstallUsbUnits();

    HeadlessUI_t ui;
    while (pal::WaitForSingleObject(stop, 0) != pal::WAIT_OBJECT_0) {
        const std::optional<Unit_t> unit = AwaitUnit(options, ui, stop);
        if (!unit) {
            break;
        }
        if (!Bridge(manager, *unit, ui, stop)) {
            // A thread past its stop may still write: the manager goes with it.
            Error("the receive thread did not end; leaving the ports to it");
            break;
        }
        if (!pal::PortDaemonAnswers()) {
            // Its ports went with it: a new daemon brings them back, and a
            // new manager takes them over (the thread has ended).
            Error("the port driver daemon is gone");
            manager.reset();
            manager = TakeOverPorts();
            if (!manager) {
                return 1;
            }
        }
        if (pal::WaitForSingleObject(stop, 0) != pal::WAIT_OBJECT_0) {
            ui.Serve(stop, kSearchIntervalMs);
        }
    }
    Info("stopped; the ports and the port driver daemon stay");
    return 0;
}

}  // namespace

int RunBridge(const Options_t& options, pal::HANDLE stop) {
    app::ApplySimulateOption(options);
    try {
        return Serve(options, stop);
    } catch (const vsp::VersionMismatch_t&) {
        Error(Message(106));
    } catch (const glo::Exception_t& failure) {
        Error(std::string("failed at ") + failure.SourceFile() + ":" +
              std::to_string(failure.SourceLine()) +
              (failure.message.empty() ? std::string() : ": " + failure.message) +
              (failure.subId.empty() ? std::string() : " (" + failure.subId + ")"));
    } catch (const std::exception& failure) {
        Error(failure.what());
    }
    return 1;
}

}  // namespace bridge

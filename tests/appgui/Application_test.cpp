// The application object's start-up over a real port daemon in a fresh
// root, with test dialogs in place of the main dialog: the order of the
// steps, the refusals, the wait for the port service and the catch list,
// whose boxes go through the message-box seam and whose fatal dialogs are
// read off the real details dialog.
#include "app/gui/Application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <ios>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "afx/AFX_InstanceLock.h"
#include "afx/AFX_Messages.h"
#include "afx/AfxTestSupport.h"
#include "app/ProgramBuild.h"
#include "app/ProgramInfo.h"
#include "app/gui/MainDialog.h"
#include "pal/PAL_PortDaemon.h"
#include "support/FakeVspDriver.h"
#include "support/PortDaemon.h"
#include "support/TestRoot.h"
#include "vsp/VSP_Exception.h"
#include "win/WIN_ResourceString.h"

namespace fs = std::filesystem;

namespace {

// Upper bound in milliseconds for waits on the daemon and for the port-service timing in the wait
// tests.
constexpr int kBoundMs = 20000;
constexpr unsigned kTestTemplate = 120;  // any template of the language module
constexpr afx::UINT kFaultMessage = 0x8400;

// The resource string for an ID. With withProduct set, it is formatted with the product name, as
// the boxes for 113 and 106 are.
std::string Message(int id, bool withProduct) {
    const win::ResourceString_t text(id, __FILE__, __LINE__);
    return withProduct ? text.Format(app::ProgramInfo_t::Get().ProductName(), __FILE__, __LINE__)
                       : text.Text();
}

// What happened to the dialogs the factory built.
struct Trace {
    std::vector<std::string> steps;
};

// The main dialog's stand-in: records its life and runs the test's call
// during OnInitDialog (inside the modal run).
class StandIn_t : public afxtest::TestDialog_t {
public:
    // Records "built" and answers WM_CLOSE by recording it and returning 0. This lets a test tell
    // whether the application closed the window before it deleted the dialog.
    explicit StandIn_t(Trace& trace) : afxtest::TestDialog_t(kTestTemplate), trace_(trace) {
        trace_.steps.push_back("built");
        OnMessage(afx::WM_CLOSE, [this](afx::WPARAM, afx::LPARAM) {
            trace_.steps.push_back("WM_CLOSE");
            return 0;
        });
    }
    // Records "deleted", so the trace shows that the application destroyed the dialog it got from
    // the factory.
    ~StandIn_t() override { trace_.steps.push_back("deleted"); }

    // Records "run" before entering the base modal loop. The splash step therefore shows up before
    // "run" whenever it happens first.
    int DoModal() override {
        trace_.steps.push_back("run");
        return afxtest::TestDialog_t::DoModal();
    }

private:
    Trace& trace_;
};

// Reads each fatal details dialog as it shows and closes it.
struct FatalDialogs_t {
    // Text of each fatal dialog's "5605" field, in the order the dialogs showed.
    std::vector<std::string> details;
    // Cleared as soon as any fatal dialog shows on a thread other than the application's.
    bool allOnGuiThread = true;
    // When a "5609" window shows, reading and clicking "1" is deferred with a zero timer whose
    // context is the dialog. The work then runs in the dialog's own loop after the show is
    // complete, and it is dropped if the dialog is destroyed first.
    const afxtest::OnShow_t watch{
        "5609", [this](QWidget* dialog) {
            allOnGuiThread &= QThread::currentThread() == qApp->thread();
            QTimer::singleShot(0, dialog, [this, dialog] {
                details.push_back(
                    dialog->findChild<QPlainTextEdit*>("5605")->toPlainText().toStdString());
                dialog->findChild<QPushButton*>("1")->click();
            });
        }};
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with a running daemon and no QUORVEL_VSPD override, so the application
        // finds the default daemon.
        ASSERT_TRUE(daemon_.Start());
        ::unsetenv("QUORVEL_VSPD");
    }
    // Clears any override a test set, so it cannot leak into the next test.
    void TearDown() override { ::unsetenv("QUORVEL_VSPD"); }

    // Runs an application whose main dialog the factory builds; the splash
    // is a step of the trace.
    int RunApplication(app::DialogFactory_t factory, const app::ProgramInfo_t* program = nullptr,
                       app::PortServiceTiming_t timing = {}, bool realSplash = false) {
        // The factory is wrapped to record "factory" before it builds, so the trace also shows
        // factory calls that throw or return nothing.
        app::StartupSteps_t steps;
        steps.makeMainDialog = [this, factory = std::move(factory)] {
            trace_.steps.push_back("factory");
            return factory();
        };
        // Unless the real splash is wanted, showSplash is replaced by a recorder that also runs
        // onSplash_, which lets a test act at that point of start-up.
        if (!realSplash) {
            steps.showSplash = [this] {
                trace_.steps.push_back("splash");
                if (onSplash_) {
                    onSplash_();
                }
            };
        }
        steps.program = program;
        steps.portServiceTiming = timing;
        // A one-element, null-terminated argv, as the application object expects from main.
        int argc = 1;
        char name[] = "quorvel";
        char* argv[] = {name, nullptr};
        app::Application_t application(argc, argv, std::move(steps));
        // Callbacks reach the running application through application_. It is reset after Run
        // because the object is local to this call.
        application_ = &application;
        const int code = application.Run();
        application_ = nullptr;
        // After every run, the window class must be unregistered and there must be no main window
        // left, whichever path ended the run.
        EXPECT_FALSE(application.WindowClassRegistered()) << "ExitInstance unregisters the class";
        EXPECT_EQ(afx::AfxGetMainWnd(), nullptr);
        return code;
    }

    // A factory of stand-ins that run onInit in OnInitDialog.
    app::DialogFactory_t StandIns(std::function<void(StandIn_t&)> onInit) {
        return [this, onInit] {
            auto dialog = std::make_unique<StandIn_t>(trace_);
            dialog->onInit = [onInit](afxtest::TestDialog_t& self) {
                onInit(static_cast<StandIn_t&>(self));
            };
            return std::unique_ptr<afx::Dialog_t>(std::move(dialog));
        };
    }

    testsupport::PortDaemon_t daemon_;
    Trace trace_;
    app::Application_t* application_ = nullptr;
    std::function<void()> onSplash_;
};

// Inside OnInitDialog the window must already be the main window and findable by the program's
// class name, with the class registered. EndDialog(1) then ends the run.
TEST_F(ApplicationTest, RunsTheStepsInOrderAndTheMainWindowCanBeFoundByItsClass) {
    afxtest::BoxAnswers_t boxes;
    bool found = false;
    bool registered = false;
    const int code = RunApplication(StandIns([&](StandIn_t& dialog) {
        found = afx::FindWindowA(app::ProgramInfo_t::Get().WindowClassName().c_str(), nullptr) ==
                dialog.GetSafeHwnd();
        registered = application_->WindowClassRegistered();
        EXPECT_EQ(afx::AfxGetMainWnd(), &dialog);
        dialog.EndDialog(1);
    }));
    // The exit code is 0 after a normal end, even though the dialog itself ended with 1.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trace_.steps,
              (std::vector<std::string>{"factory", "built", "splash", "run", "deleted"}));
    EXPECT_TRUE(found);
    EXPECT_TRUE(registered);
}

// Records the splash window's coming and going in the trace.
class SplashWatch_t : public QObject {
public:
    // The filter is installed on the whole application for the object's lifetime, so it sees
    // events for every widget.
    explicit SplashWatch_t(Trace& trace) : trace_(trace) { qApp->installEventFilter(this); }
    ~SplashWatch_t() override { qApp->removeEventFilter(this); }

protected:
    // Records show and hide of any widget of splash-screen type. It returns false, so the events
    // still reach the splash.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget != nullptr && widget->windowType() == Qt::SplashScreen &&
            (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            trace_.steps.push_back(event->type() == QEvent::Show ? "splash shown" : "splash gone");
        }
        return false;
    }

private:
    Trace& trace_;
};

// With the program's own splash, the splash must appear and disappear after the dialog is built
// and before its run starts.
TEST_F(ApplicationTest, TheProgramsSplashStandsBetweenBuildingAndRunningTheDialog) {
    afxtest::BoxAnswers_t boxes;
    const SplashWatch_t watch(trace_);
    RunApplication(StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); }), nullptr, {}, true);
    EXPECT_EQ(trace_.steps, (std::vector<std::string>{"factory", "built", "splash shown",
                                                      "splash gone", "run", "deleted"}));
}

// A held instance lock makes this run a second start. With the daemon stopped and the override
// pointing at a missing program, a port-service check would produce a box. An empty trace and no
// box show the start ended before the factory and before that check.
TEST_F(ApplicationTest, SecondStartEndsBeforeAnyDriverWork) {
    const afx::InstanceLock_t first(app::ProgramInfo_t::Get().WindowClassName());
    ASSERT_FALSE(first.IsAlreadyRunning());
    ASSERT_TRUE(daemon_.Stop());
    // Were the port service checked, this would show 113.
    ::setenv("QUORVEL_VSPD", (daemon_.Root() + "/missing").c_str(), 1);
    afxtest::BoxAnswers_t boxes;
    EXPECT_EQ(RunApplication(StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); })), 0);
    EXPECT_TRUE(trace_.steps.empty());
    EXPECT_TRUE(boxes.records.empty());
}

// A program record with the given build type and origin. Fields not set here keep the defaults of
// Fields_t.
app::ProgramInfo_t Record(const std::string& buildType, const std::string& origin) {
    app::ProgramInfo_t::Fields_t fields;
    fields.productName = "Quorvel";
    fields.buildType = buildType;
    fields.buildOrigin = origin;
    return app::ProgramInfo_t(fields);
}

TEST_F(ApplicationTest, ReleaseBuildWithoutTheOfficialOriginIsRefused) {
    // The upper-case form of the official origin must be accepted below, so the origin check does
    // not depend on letter case.
    std::string officialUpper = QUORVEL_OFFICIAL_BUILD_ORIGIN;
    for (char& c : officialUpper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const struct {
        const char* buildType;
        std::string origin;
        bool refused;
    } cases[] = {{"Release", "local", true},
                 {"Release", "", true},
                 {"Release", officialUpper, false},
                 {"Internal", "local", false},
                 {"Beta", "local", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.buildType) + "/" + c.origin);
        trace_.steps.clear();
        const app::ProgramInfo_t record = Record(c.buildType, c.origin);
        FatalDialogs_t fatal;
        RunApplication(StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); }), &record);
        if (c.refused) {
            EXPECT_EQ(trace_.steps, (std::vector<std::string>{"factory", "built", "deleted"}));
            ASSERT_EQ(fatal.details.size(), 1u);
            EXPECT_NE(fatal.details[0].find("\napplication.cpp-73-"), std::string::npos)
                << fatal.details[0];
        } else {
            EXPECT_EQ(trace_.steps.size(), 5u);
            EXPECT_TRUE(fatal.details.empty());
        }
    }
}

// A script standing in for the daemon program.
std::string Script(const std::string& path, const std::string& body) {
    { std::ofstream(path) << "#!/bin/sh\n" << body << "\n"; }
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The quorvel-vspd program in the same directory as the running test binary, found through
// /proc/self/exe.
std::string RealDaemon() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "quorvel-vspd").string();
}

// A daemon program that is missing, or one that exits with status 1, both give exit code 1 with
// one box 113 captioned with the product name. The factory is never called and no daemon answers
// afterwards.
TEST_F(ApplicationTest, DaemonThatCannotStartGives113AtOnceAndNoDriverWork) {
    ASSERT_TRUE(daemon_.Stop());
    const std::string missing = daemon_.Root() + "/missing";
    const std::string failing = Script(daemon_.Root() + "/failing", "exit 1");
    for (const std::string& program : {missing, failing}) {
        SCOPED_TRACE(program);
        ::setenv("QUORVEL_VSPD", program.c_str(), 1);
        trace_.steps.clear();
        afxtest::BoxAnswers_t boxes({1});
        EXPECT_EQ(RunApplication(StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); })), 1);
        EXPECT_TRUE(trace_.steps.empty());
        ASSERT_EQ(boxes.records.size(), 1u);
        EXPECT_EQ(boxes.records[0].text, Message(113, true));
        EXPECT_EQ(boxes.records[0].caption, "Quorvel");
        EXPECT_FALSE(pal::PortDaemonAnswers());
    }
}

// Watches for the port-service window; optionally presses its Cancel.
struct WaitWindow_t {
    // cancel chooses whether the first push button of the wait window is clicked once it shows.
    explicit WaitWindow_t(bool pressCancel) : cancel(pressCancel) {}

    bool cancel;
    bool shown = false;
    std::string text;
    // On the first show of "PortServiceWait", concatenates the text of all its labels. When cancel
    // is set, it clicks the window's first push button from a zero timer, after the show has
    // completed.
    const afxtest::OnShow_t watch{"PortServiceWait", [this](QWidget* window) {
                                      shown = true;
                                      for (const QLabel* label : window->findChildren<QLabel*>()) {
                                          text += label->text().toStdString();
                                      }
                                      if (cancel) {
                                          QTimer::singleShot(0, window, [window] {
                                              window->findChild<QPushButton*>()->click();
                                          });
                                      }
                                  }};
};

// Stops the test's daemon; the next start takes a second before the real
// daemon runs.
void UseLateDaemon(testsupport::PortDaemon_t& daemon) {
    // The ASSERT returns from this void function at once when the stop fails, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE. The script sleeps one second and then execs the real
    // daemon with the same arguments.
    ASSERT_TRUE(daemon.Stop());
    ::setenv(
        "QUORVEL_VSPD",
        Script(daemon.Root() + "/late", "sleep 1\nexec \"" + RealDaemon() + "\" \"$@\"").c_str(),
        1);
}

// The one-second late start, with this timing, must bring up the wait window showing string 130.
TEST_F(ApplicationTest, LateDaemonShowsTheWaitWindowThenTheMainDialog) {
    ASSERT_NO_FATAL_FAILURE(UseLateDaemon(daemon_));
    afxtest::BoxAnswers_t boxes;
    WaitWindow_t window(false);
    bool windowGoneWhenBuilt = false;
    const app::DialogFactory_t standIns = StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); });
    RunApplication(
        [&] {
            // At the moment the factory is called, the wait window must have shown and no
            // top-level window may still be visible.
            windowGoneWhenBuilt = window.shown && afxtest::VisibleTopLevels() == 0;
            return standIns();
        },
        nullptr, {100, kBoundMs});
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.text, Message(130, false));
    EXPECT_TRUE(windowGoneWhenBuilt);
    EXPECT_EQ(trace_.steps,
              (std::vector<std::string>{"factory", "built", "splash", "run", "deleted"}));
    // The application started the late daemon. Adopt makes the fixture stop it at the end, like
    // its own.
    ASSERT_TRUE(daemon_.Adopt());
}

// Cancelling the wait ends start-up before the factory and shows no box. BoxAnswers_t has no
// answers queued.
TEST_F(ApplicationTest, CancelledWaitEndsWithoutDialogOrMessage) {
    ASSERT_NO_FATAL_FAILURE(UseLateDaemon(daemon_));
    afxtest::BoxAnswers_t boxes;
    WaitWindow_t window(true);
    RunApplication(StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); }), nullptr,
                   {100, kBoundMs});
    EXPECT_TRUE(window.shown);
    EXPECT_TRUE(trace_.steps.empty());
    // The daemon starts all the same; it is stopped like ours.
    ASSERT_TRUE(QTest::qWaitFor([] { return pal::PortDaemonAnswers(); }, kBoundMs));
    ASSERT_TRUE(daemon_.Adopt());
}

// The real main dialog over a driver of another version: its port manager
// refuses at once, and the user reads 106. The daemon, which always has the
// right version, answers the start-up's check and then makes way for the
// fake driver.
TEST_F(ApplicationTest, DriverOfAnotherVersionGives106) {
    // A fake driver reporting a different version. The factory stops the test's daemon first, so
    // the real dialog's port manager meets the fake driver and refuses with 106. The trace holds
    // only "factory".
    vsptest::ScopedFakeDriver_t driver;
    driver->SetDriverVersion(233);
    afxtest::BoxAnswers_t boxes({1});
    const int code = RunApplication([this] {
        EXPECT_TRUE(daemon_.Stop());
        return std::unique_ptr<afx::Dialog_t>(new app::MainDialog_t());
    });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(boxes.records[0].text, Message(106, true));
    EXPECT_EQ(trace_.steps, std::vector<std::string>{"factory"});
}

// One row of the catch list: how to raise, and which report the user should see.
struct CatchCase {
    const char* name;
    std::function<void()> raise;
    int message;  // the box's string ID, or 0 for the fatal dialog
    // The lower-case file-and-line pair expected after a newline in the fatal details. It is
    // unused when message is nonzero.
    std::string fatalSite;
};

void PrintTo(const CatchCase& c, std::ostream* out) {
    *out << c.name;
}

// Derives from std::exception only, so no more specific standard catch matches it.
struct OtherStandardError : std::exception {
    const char* what() const noexcept override { return "other"; }
};

// Not inlined and not instrumented, so the fault happens here and the
// sanitizers do not report it first.
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadNull() {
    // Both the pointer and the read are volatile, so the compiler cannot drop or fold the null
    // read.
    volatile int* volatile nowhere = nullptr;
    return *nowhere;
}

// Calls ReadNull and discards the value, so the fault happens inside ReadNull.
void NullRead() {
    [[maybe_unused]] const int value = ReadNull();
}

// The first three rows expect a box with their string ID. The rest expect one fatal dialog.
// Program exceptions report their own site in lower case, for example "VSP_Port.cpp" and 42 become
// "vsp_port.cpp-42". Standard and other exceptions, and the hardware fault, report the
// application's own catch site for their kind.
const CatchCase kCatchCases[] = {
    {"VersionMismatch", [] { throw vsp::VersionMismatch_t("VSP_Api.cpp", 1); }, 106, ""},
    {"StartupError", [] { throw vsp::StartupError_t(2, "VSP_Api.cpp", 1); }, 113, ""},
    {"AdminInitNeeded", [] { throw vsp::AdminInitNeeded_t("MainDialog.cpp", 236); }, 123, ""},
    {"VspException", [] { throw vsp::Exception_t(5, "VSP_Port.cpp", 42); }, 0, "vsp_port.cpp-42"},
    {"HardwareFault", &NullRead, 0, "application.cpp-140"},
    {"ProgramException", [] { throw glo::OutOfRange_t("Origin.cpp", 77, "bad"); }, 0,
     "origin.cpp-77"},
    {"length_error", [] { throw std::length_error("x"); }, 0, "application.cpp-149"},
    {"domain_error", [] { throw std::domain_error("x"); }, 0, "application.cpp-153"},
    {"out_of_range", [] { throw std::out_of_range("x"); }, 0, "application.cpp-157"},
    {"invalid_argument", [] { throw std::invalid_argument("x"); }, 0, "application.cpp-161"},
    {"ios_failure", [] { throw std::ios_base::failure("x"); }, 0, "application.cpp-166"},
    {"range_error", [] { throw std::range_error("x"); }, 0, "application.cpp-170"},
    {"overflow_error", [] { throw std::overflow_error("x"); }, 0, "application.cpp-174"},
    {"underflow_error", [] { throw std::underflow_error("x"); }, 0, "application.cpp-178"},
    {"bad_alloc", [] { throw std::bad_alloc(); }, 0, "application.cpp-183"},
    {"bad_cast", [] { throw std::bad_cast(); }, 0, "application.cpp-187"},
    {"bad_exception", [] { throw std::bad_exception(); }, 0, "application.cpp-191"},
    {"bad_typeid", [] { throw std::bad_typeid(); }, 0, "application.cpp-195"},
    {"logic_error", [] { throw std::logic_error("x"); }, 0, "application.cpp-199"},
    {"runtime_error", [] { throw std::runtime_error("x"); }, 0, "application.cpp-203"},
    {"other_standard", [] { throw OtherStandardError(); }, 0, "application.cpp-207"},
    {"anything_else", [] { throw 7; }, 0, "application.cpp-211"},
};

class ApplicationCatchList : public ApplicationTest,
                             public ::testing::WithParamInterface<CatchCase> {};

// Raised by a message handler during the main dialog's run: the error is
// reported, then the window gets WM_CLOSE and the dialog is deleted.
TEST_P(ApplicationCatchList, HandlerFailureIsReportedThenTheDialogClosedAndDeleted) {
    // The handler is installed in OnInitDialog and the message is posted, so the exception is
    // raised from a message handler inside the modal run.
    const CatchCase& c = GetParam();
    afxtest::BoxAnswers_t boxes(c.message != 0 ? std::deque<int>{1} : std::deque<int>{});
    FatalDialogs_t fatal;
    const int code = RunApplication(StandIns([&](StandIn_t& dialog) {
        dialog.OnMessage(kFaultMessage, [&](afx::WPARAM, afx::LPARAM) -> afx::LRESULT {
            c.raise();
            return 0;
        });
        dialog.PostMessage(kFaultMessage);
    }));
    // After any caught failure the exit code is 1, and WM_CLOSE reaches the window before the
    // dialog is deleted.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(trace_.steps, (std::vector<std::string>{"factory", "built", "splash", "run",
                                                      "WM_CLOSE", "deleted"}));
    if (c.message != 0) {
        ASSERT_EQ(boxes.records.size(), 1u);
        // Every box is formatted with the product name except 123's.
        EXPECT_EQ(boxes.records[0].text, Message(c.message, c.message != 123));
        EXPECT_TRUE(fatal.details.empty());
    } else {
        ASSERT_EQ(fatal.details.size(), 1u);
        EXPECT_NE(fatal.details[0].find("\n" + c.fatalSite + "-"), std::string::npos)
            << fatal.details[0];
        // Only the hardware fault's details must also give a program address.
        if (c.fatalSite == "application.cpp-140") {
            EXPECT_NE(fatal.details[0].find("program address 0x"), std::string::npos)
                << fatal.details[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ApplicationCatchList, ::testing::ValuesIn(kCatchCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The driver's refusals come from the dialog's constructor: the message,
// and no window to close.
TEST_F(ApplicationTest, FailureWhileBuildingTheDialogIsReportedWithoutClosingAWindow) {
    // VersionMismatch, StartupError and a plain vsp exception are thrown by the factory itself.
    // Only "factory" is recorded, and exactly one report, box or fatal dialog, is shown.
    for (const CatchCase& c : {kCatchCases[0], kCatchCases[1], kCatchCases[3]}) {
        SCOPED_TRACE(c.name);
        trace_.steps.clear();
        afxtest::BoxAnswers_t boxes(c.message != 0 ? std::deque<int>{1} : std::deque<int>{});
        FatalDialogs_t fatal;
        RunApplication([&]() -> std::unique_ptr<afx::Dialog_t> {
            c.raise();
            return nullptr;
        });
        EXPECT_EQ(trace_.steps, std::vector<std::string>{"factory"});
        EXPECT_EQ(boxes.records.size() + fatal.details.size(), 1u);
    }
}

TEST_F(ApplicationTest, FactoryWithoutDialogFailsTheOwningPointersCheck) {
    FatalDialogs_t fatal;
    RunApplication([] { return std::unique_ptr<afx::Dialog_t>(); });
    ASSERT_EQ(fatal.details.size(), 1u);
    EXPECT_NE(fatal.details[0].find("\nglo_autoptr.h-133-"), std::string::npos) << fatal.details[0];
}

// The handler opens a box. RunSoon runs inside that box's loop, checks the box is open and
// requests the end. The box call must then return, and the run must end with 0, the dialog deleted
// and no window visible, for both an OK box and a Yes/No box.
TEST_F(ApplicationTest, EndRequestClosesTheBoxesAndEndsTheMainDialog) {
    // A Yes/No box has no escape button: closing it is not enough.
    for (const pal::UINT style : {pal::MB_OK, pal::MB_YESNO}) {
        SCOPED_TRACE(style);
        trace_.steps.clear();
        bool boxAnswered = false;
        const int code = RunApplication(StandIns([&](StandIn_t& dialog) {
            dialog.OnMessage(kFaultMessage, [&](afx::WPARAM, afx::LPARAM) -> afx::LRESULT {
                afxtest::RunSoon([&] {
                    ASSERT_NE(afxtest::OpenBox(), nullptr);
                    application_->RequestEnd();
                });
                afx::AfxMessageBox("an open box", style);
                boxAnswered = true;
                return 0;
            });
            dialog.PostMessage(kFaultMessage);
        }));
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(boxAnswered);
        EXPECT_EQ(trace_.steps,
                  (std::vector<std::string>{"factory", "built", "splash", "run", "deleted"}));
        EXPECT_EQ(afxtest::VisibleTopLevels(), 0);
    }
}

// The end request is scheduled before the run and fires during the long wait for the late daemon.
// Nothing is built, yet the daemon still starts, so the test waits for it and adopts it.
TEST_F(ApplicationTest, EndRequestDuringThePortServiceWaitEndsBeforeTheDialog) {
    ASSERT_NO_FATAL_FAILURE(UseLateDaemon(daemon_));
    afxtest::BoxAnswers_t boxes;
    afxtest::RunSoon([&] { application_->RequestEnd(); });
    RunApplication(StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); }), nullptr,
                   {kBoundMs, kBoundMs});
    EXPECT_TRUE(trace_.steps.empty());
    ASSERT_TRUE(QTest::qWaitFor([] { return pal::PortDaemonAnswers(); }, kBoundMs));
    ASSERT_TRUE(daemon_.Adopt());
}

// Requesting the end from the splash step means the dialog is built and deleted without ever
// running, and the run ends with 0.
TEST_F(ApplicationTest, EndRequestDuringTheSplashEndsBeforeTheDialogRuns) {
    afxtest::BoxAnswers_t boxes;
    onSplash_ = [this] { application_->RequestEnd(); };
    EXPECT_EQ(RunApplication(StandIns([](StandIn_t& dialog) { dialog.EndDialog(1); })), 0);
    EXPECT_EQ(trace_.steps, (std::vector<std::string>{"factory", "built", "splash", "deleted"}));
}

TEST(DirectFatalReportTest, WorkerFailureIsReportedOnTheGuiThread) {
    FatalDialogs_t fatal;
    std::thread worker([] {
        app::ReportFatalOnUserInterfaceThread(glo::Exception_t("DIO_Stack.cpp", 321, "broken", ""));
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fatal.details.empty(); }, kBoundMs));
    EXPECT_TRUE(fatal.allOnGuiThread);
    EXPECT_NE(fatal.details[0].find("\ndio_stack.cpp-321-"), std::string::npos) << fatal.details[0];
}

}  // namespace

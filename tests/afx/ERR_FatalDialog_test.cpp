// The fatal error dialog with the real report file, reporter launch and
// details dialog.
#include "err/gui/ERR_FatalDialog.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AfxTestSupport.h"
#include "afx/AFX_SetResourceHandle.h"
#include "app/ProgramInfo.h"
#include "err/ERR_LogFile.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Registry.h"
#include "support/RegistryValue.h"
#include "support/TestRoot.h"
#include "win/WIN_ResourceString.h"

namespace fs = std::filesystem;

namespace {

// The one key both registry helpers touch; a test that wants a reporter stores the reporter's
// directory here as InstallDir.
const char kReporterKey[] = "Software\\Halvex\\ErrorReporter";

void SetInstallDir(const std::string& directory) {
    // The trailing NUL is appended by hand, so the stored REG_SZ data ends with the terminator
    // that a registry string carries.
    testsupport::SetRegistryValue(kReporterKey, "InstallDir", pal::REG_SZ,
                                  directory + std::string(1, '\0'));
}

void RemoveInstallDir() {
    pal::HKEY key = 0;
    // If the key does not open, nothing is deleted and the call does nothing, so SetUp can call
    // this when no value was ever set.
    if (pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, kReporterKey, 0, pal::KEY_ALL_ACCESS, &key) ==
        pal::ERROR_SUCCESS) {
        pal::RegDeleteValueA(key, "InstallDir");
        pal::RegCloseKey(key);
    }
}

std::string NewDirectory(const std::string& name) {
    const std::string dir = testsupport::RunRoot() + "/" + name;
    // create_directories makes missing parents and returns without error when the directory
    // already exists, so reruns reuse it.
    fs::create_directories(dir);
    return dir;
}

// Filled by the callback while the details dialog is open, and read by the test once FatalDialog_t
// has returned.
struct Seen {
    std::string caption, explanation, details, copied;
    bool focusMovedToOk = false;
    bool scrolled = false;
};

// Once the details dialog runs: reads it, copies, checks the focus rule and
// the scrolling, and presses OK.
void InspectDialogSoon(Seen& seen, std::vector<std::string>& order) {
    afxtest::RunSoon([&] {
        QDialog* dialog = nullptr;
        // Takes the visible top-level widget named "5609"; if several matched, the last one listed
        // would win.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "5609" && top->isVisible()) {
                dialog = qobject_cast<QDialog*>(top);
            }
        }
        // A failed assertion leaves only this callback, so "dialog" is not pushed and tests that
        // check order see the dialog as missing.
        ASSERT_NE(dialog, nullptr);
        order.push_back("dialog");
        seen.caption = dialog->windowTitle().toStdString();
        seen.explanation = dialog->findChild<QLabel*>("5610")->text().toStdString();
        auto* details = dialog->findChild<QPlainTextEdit*>("5605");
        seen.details = details->toPlainText().toStdString();
        // Clicks the "5604" button and reads the clipboard straight after, to see what that button
        // placed there.
        dialog->findChild<QPushButton*>("5604")->click();
        seen.copied = QGuiApplication::clipboard()->text().toStdString();
        details->setFocus(Qt::TabFocusReason);
        // The hand-over is queued behind the focus event.
        auto* ok = dialog->findChild<QPushButton*>("1");
        seen.focusMovedToOk = QTest::qWaitFor([&] { return dialog->focusWidget() == ok; }, 5000);
        // Delta (0, -120) is one wheel notch down, aimed at point (10, 10) inside the viewport; it
        // can scroll only because LongMessage gives 61 lines.
        QWheelEvent wheel(QPointF(10, 10), details->viewport()->mapToGlobal(QPointF(10, 10)),
                          QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(details->viewport(), &wheel);
        seen.scrolled = details->verticalScrollBar()->value() > 0;
        // Pressing OK closes the dialog, which lets FatalDialog_t return to the test.
        dialog->findChild<QPushButton*>("1")->click();
    });
}

// Many lines, so the details box can scroll.
std::string LongMessage() {
    // One first line plus 60 numbered lines gives 61 lines in all.
    std::string text = "it failed";
    for (int i = 0; i < 60; ++i) {
        text += "\nline " + std::to_string(i);
    }
    return text;
}

class FatalDialogTest : public ::testing::Test {
protected:
    // The value is removed both before and after each test, so only tests that call SetInstallDir
    // have a reporter, and none is left behind.
    void SetUp() override { RemoveInstallDir(); }
    void TearDown() override { RemoveInstallDir(); }
};

TEST_F(FatalDialogTest, WithoutReporterTheRecordIsShownAndTheReportCopied) {
    Seen seen;
    std::vector<std::string> order;
    InspectDialogSoon(seen, order);
    // Does not return until OK has been pressed, so by the next line the callback has filled seen.
    err::FatalDialog_t(glo::Exception_t(__FILE__, 4321, LongMessage(), "0x17"));
    const app::ProgramInfo_t& program = app::ProgramInfo_t::Get();
    EXPECT_EQ(seen.caption, program.ProductName());
    // Release builds show resource string 5606 as it is; other builds show 5611 with the beta
    // contact filled in.
    const std::string explanation = program.IsRelease()
                                        ? win::ResourceString_t(5606, __FILE__, __LINE__).Text()
                                        : win::ResourceString_t(5611, __FILE__, __LINE__)
                                              .Format(program.BetaContact(), __FILE__, __LINE__);
    EXPECT_EQ(seen.explanation, explanation);
    // rfind from position 0 checks for a prefix: the details must start with this header, the
    // product name and the "At: " label.
    EXPECT_EQ(seen.details.rfind("Error details:\n\nApp: " + program.ProductName() + "\nAt: ", 0),
              0u)
        << seen.details;
    // The source file name appears lower-cased and joined to the line number with dashes.
    EXPECT_NE(seen.details.find("\nerr_fataldialog_test.cpp-4321-"), std::string::npos);
    EXPECT_EQ(seen.details.find('\r'), std::string::npos);
    // The copy is the whole report, which holds this error.
    EXPECT_NE(seen.copied.find("<"), std::string::npos);
    EXPECT_NE(seen.copied.find("err_fataldialog_test.cpp"), std::string::npos);
    EXPECT_NE(seen.copied.find("4321"), std::string::npos);
    EXPECT_TRUE(seen.focusMovedToOk);
    EXPECT_TRUE(seen.scrolled);
    EXPECT_EQ(afxtest::VisibleTopLevels(), 0);
}

TEST_F(FatalDialogTest, UnusableLogFileGivesTheRawDialogWhichCopiesTheDetails) {
    const std::string elsewhere = NewDirectory("elsewhere");
    const std::string folder = err::LogFile_t::FolderPath();
    fs::remove_all(folder);
    // FolderPath ends with a separator; dropping its last character gives the path the symlink
    // itself must take.
    fs::create_directory_symlink(elsewhere, folder.substr(0, folder.size() - 1));
    Seen seen;
    std::vector<std::string> order;
    InspectDialogSoon(seen, order);
    err::FatalDialog_t(__FILE__, 77, std::runtime_error("standard"));
    // Removes only the link, not the directory it points to.
    fs::remove(folder.substr(0, folder.size() - 1));
    ASSERT_EQ(order.size(), 1u);
    EXPECT_NE(seen.copied.find("\nLanguage ID: "), std::string::npos) << seen.copied;
    EXPECT_NE(seen.copied.find("\nExtra: standard"), std::string::npos);
    EXPECT_EQ(seen.copied.find("Stack Trace"), std::string::npos);
    EXPECT_EQ(seen.copied.find("Program Address"), std::string::npos);
    // Without a usable log the details are the copied text with only the "Error details:" line in
    // front, and that text has no stack trace or program address.
    EXPECT_EQ(seen.details, "Error details:\n" + seen.copied);
}

TEST_F(FatalDialogTest, InstalledReporterIsStartedAndNoDialogShows) {
    const std::string dir = NewDirectory("reporter");
    {
        std::ofstream(dir + "/ErrorReporter")
            << "#!/bin/sh\ntouch \"$(dirname \"$0\")/launched\"\n";
    }
    // owner_all includes execute permission, which the script needs in order to be started.
    fs::permissions(dir + "/ErrorReporter", fs::perms::owner_all);
    SetInstallDir(dir);
    bool dialogShown = false;
    // Hides any visible top-level window and notes that one appeared, so an unexpected dialog
    // cannot block the test.
    afxtest::RunSoon([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible()) {
                dialogShown = true;
                top->hide();
            }
        }
    });
    err::FatalDialog_t(glo::Exception_t(__FILE__, 5, "reported", ""));
    // The marker file is polled for up to 10000 ms rather than checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir + "/launched"); }, 10000));
    EXPECT_FALSE(dialogShown);
}

TEST_F(FatalDialogTest, InstalledAsTheClassLibrarysFatalErrorHandler) {
    err::InstallFatalDialog();
    Seen seen;
    std::vector<std::string> order;
    InspectDialogSoon(seen, order);
    afx::ReportFatalError(glo::Exception_t("src/afx/AFX_SetResourceHandle.cpp", 61, "", ""));
    // Clears the handler again so that later tests do not open this dialog.
    afx::SetFatalErrorHandler({});
    EXPECT_EQ(order, (std::vector<std::string>{"dialog"}));
    // The exception's path has a directory, but the details show only the lower-cased base name
    // with the line.
    EXPECT_NE(seen.details.find("\nafx_setresourcehandle.cpp-61-"), std::string::npos)
        << seen.details;
}

TEST_F(FatalDialogTest, LaunchFailureShows5602AndThenTheDialog) {
    SetInstallDir(NewDirectory("empty-reporter-dir"));  // no reporter file in it
    std::vector<std::string> order;
    std::vector<afx::MessageBoxRecord_t> boxes;
    // The seam records each box and answers 1 instead of showing it; the previous seam is restored
    // after the call.
    const afx::MessageBoxSeam_t previous =
        afx::SetMessageBoxSeam([&](const afx::MessageBoxRecord_t& box) {
            order.push_back("box");
            boxes.push_back(box);
            return 1;
        });
    Seen seen;
    InspectDialogSoon(seen, order);
    err::FatalDialog_t(glo::Exception_t(__FILE__, 6, "launch", ""));
    afx::SetMessageBoxSeam(previous);
    EXPECT_EQ(order, (std::vector<std::string>{"box", "dialog"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              win::ResourceString_t(5602, __FILE__, __LINE__)
                  .Format(app::ProgramInfo_t::Get().ProductName(), __FILE__, __LINE__));
    EXPECT_EQ(boxes[0].style, pal::MB_OK);
}

}  // namespace

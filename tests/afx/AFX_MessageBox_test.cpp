/*
 * Tests the afx message boxes in three ways. First, through the seam that BoxAnswers_t installs,
 * which records each box and returns queued answers without showing anything. Second, through
 * pal::MessageBoxA called from a worker thread once InstallMessageBoxHandler has run. Third, with
 * no seam, where a callback finds the real QMessageBox among the top-level widgets and clicks it.
 * The button codes used are 1 for OK, 2 for Cancel, 6 for Yes and 7 for No.
 */
#include "afx/AFX_MessageBox.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "AfxTestSupport.h"

namespace {

using afxtest::BoxAnswers_t;
using afxtest::RunSoon;

TEST(MessageBoxTest, SeamRecordsAndAnswersEachBox) {
    // Answers are used front to back, one per box, so the three calls get 6, 2 and 1; the
    // destructor also expects the queue to be empty.
    BoxAnswers_t answers({6, 2, 1});
    EXPECT_EQ(afx::AfxMessageBox("Delete?", pal::MB_YESNO | pal::MB_ICONWARNING), 6);
    EXPECT_EQ(afx::MessageBox(nullptr, "Before resources", nullptr, pal::MB_OKCANCEL), 2);
    EXPECT_EQ(afx::MessageBox(nullptr, "Given", "Setup", pal::MB_OK), 1);
    ASSERT_EQ(answers.records.size(), 3u);
    EXPECT_EQ(answers.records[0].caption, "Quorvel");
    EXPECT_EQ(answers.records[0].text, "Delete?");
    EXPECT_EQ(answers.records[0].style, pal::MB_YESNO | pal::MB_ICONWARNING);
    // A null caption is recorded as "Error", while a caption that is given is kept unchanged.
    EXPECT_EQ(answers.records[1].caption, "Error");
    EXPECT_EQ(answers.records[2].caption, "Setup");
}

TEST(MessageBoxTest, CoreBoxFromAWorkerThreadIsAnsweredOnTheGuiThread) {
    BoxAnswers_t answers({2});
    afx::InstallMessageBoxHandler();
    std::atomic<int> result{0};
    std::thread worker(
        [&] { result = pal::MessageBoxA(0, "From the driver", "Driver", pal::MB_OKCANCEL); });
    // The box is answered on the GUI thread, so this thread keeps processing events until the
    // worker's result is no longer 0, for up to 10 s, before joining it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() != 0; }, 10000));
    worker.join();
    // An empty handler stops later core boxes from being routed through the afx handler.
    pal::SetMessageBoxHandler({});
    EXPECT_EQ(result.load(), 2);
    ASSERT_EQ(answers.records.size(), 1u);
    EXPECT_EQ(answers.records[0].caption, "Driver");
    EXPECT_EQ(answers.records[0].text, "From the driver");
}

TEST(MessageBoxTest, RealBoxIsFoundInTheWidgetTreeAndAnswered) {
    const struct {
        pal::UINT style;
        QMessageBox::StandardButton press;
        int result;
    } cases[] = {{pal::MB_OK, QMessageBox::Ok, 1},
                 {pal::MB_OKCANCEL, QMessageBox::Cancel, 2},
                 {pal::MB_YESNO, QMessageBox::Yes, 6},
                 {pal::MB_YESNO, QMessageBox::No, 7}};
    // No seam is installed here, so the call shows a real box and blocks in its loop; RunSoon
    // queues the inspection and the click to run inside that loop.
    for (const auto& c : cases) {
        QString caption;
        QString text;
        RunSoon([&] {
            QMessageBox* box = afxtest::OpenBox();
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            QTest::mouseClick(box->button(c.press), Qt::LeftButton);
        });
        EXPECT_EQ(afx::AfxMessageBox("Really?", c.style), c.result);
        EXPECT_EQ(caption, "Quorvel");
        EXPECT_EQ(text, "Really?");
        // After the click the box must already be closed.
        EXPECT_EQ(afxtest::OpenBox(), nullptr);
    }
}

}  // namespace

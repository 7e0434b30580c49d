// Helpers of the afx suite: a dialog whose behaviour a test supplies, the
// message-box answers, and waits that process events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "afx/AFX_Dialog.h"
#include "afx/AFX_MessageBox.h"

namespace afxtest {

// Template 101 unless told otherwise; onInit runs in OnInitDialog.
class TestDialog_t : public afx::Dialog_t {
public:
    explicit TestDialog_t(unsigned id = 101) : afx::Dialog_t(id) {}

    std::function<void(TestDialog_t&)> onInit;
    std::function<void(afx::DataExchange_t&)> onExchange;

protected:
    bool OnInitDialog() override {
        const bool result = afx::Dialog_t::OnInitDialog();
        if (onInit) {
            onInit(*this);
        }
        return result;
    }
    void DoDataExchange(afx::DataExchange_t& exchange) override {
        if (onExchange) {
            onExchange(exchange);
        }
    }
};

// Runs the call once the current modal loop has started.
inline void RunSoon(std::function<void()> call) {
    QTimer::singleShot(0, std::move(call));
}

// Answers boxes from a queue, recording each; a box with nothing queued
// fails the test at once and is cancelled.
class BoxAnswers_t {
public:
    explicit BoxAnswers_t(std::deque<int> answers = {}) : answers_(std::move(answers)) {
        previous_ = afx::SetMessageBoxSeam([this](const afx::MessageBoxRecord_t& box) {
            records.push_back(box);
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected box \"" << box.caption << "\": " << box.text;
                return 2;
            }
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~BoxAnswers_t() {
        afx::SetMessageBoxSeam(previous_);
        EXPECT_TRUE(answers_.empty()) << answers_.size() << " answers left unused";
    }
    BoxAnswers_t(const BoxAnswers_t&) = delete;
    BoxAnswers_t& operator=(const BoxAnswers_t&) = delete;

    std::vector<afx::MessageBoxRecord_t> records;

private:
    std::deque<int> answers_;
    afx::MessageBoxSeam_t previous_;
};

// Calls onShow with each window of the object name as it shows (on the
// thread that shows it), while this lives.
class OnShow_t : public QObject {
public:
    OnShow_t(QString objectName, std::function<void(QWidget*)> onShow)
        : objectName_(std::move(objectName)), onShow_(std::move(onShow)) {
        qApp->installEventFilter(this);
    }
    ~OnShow_t() override { qApp->removeEventFilter(this); }
    OnShow_t(const OnShow_t&) = delete;
    OnShow_t& operator=(const OnShow_t&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == objectName_ &&
            watched->isWidgetType()) {
            onShow_(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    QString objectName_;
    std::function<void(QWidget*)> onShow_;
};

// The visible message box, or null.
inline QMessageBox* OpenBox() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

inline int VisibleTopLevels() {
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        count += top->isVisible() ? 1 : 0;
    }
    return count;
}

}  // namespace afxtest

/*
 * Tests the about dialog. Show runs the dialog modally over a program record with fixed fields and
 * a chosen build type, reads its labels by object name, closes it with code 1, and DoModal must
 * return 1. Four build types are parameterized: Release shows a three-part version and no build
 * line; Beta and Alpha show a four-part version with the type; Alpha also shows build date and
 * time, and Internal adds the origin in parentheses.
 */
#include "app/gui/AboutDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "afx/AfxTestSupport.h"
#include "app/ProgramInfo.h"
#include "win/WIN_ResourceString.h"

namespace {

// Every field is fixed except the build type, so each case differs only in how the type changes
// the displayed lines.
app::ProgramInfo_t Record(const std::string& buildType) {
    app::ProgramInfo_t::Fields_t fields;
    fields.productName = "Quorvel";
    fields.fileVersion = win::Version_t(2, 1, 0, 7);
    fields.buildDate = "Dec 11 2026";
    fields.buildTime = "14:05:09";
    fields.buildOrigin = "lab";
    fields.buildType = buildType;
    fields.legalCopyright = "Copyright (C) 2026 The Quorvel developers";
    return app::ProgramInfo_t(fields);
}

struct Lines {
    std::string version;
    std::string build;
};

// Runs the about box over the record and reads its three lines.
Lines Show(const app::ProgramInfo_t& info, std::string* copyright = nullptr,
           bool* hasIcon = nullptr) {
    app::AboutDialog_t dialog(info);
    Lines lines;
    afxtest::RunSoon([&] {
        const QWidget* widget = dialog.Widget();
        lines.version = widget->findChild<QLabel*>("1010")->text().toStdString();
        lines.build = widget->findChild<QLabel*>("1012")->text().toStdString();
        if (copyright != nullptr) {
            *copyright = widget->findChild<QLabel*>("1011")->text().toStdString();
        }
        if (hasIcon != nullptr) {
            *hasIcon = !widget->windowIcon().isNull();
        }
        dialog.EndDialog(1);
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    return lines;
}

// Builds the expected version line from the same resource string the dialog uses, so only the
// inserted version text is under test.
std::string VersionLine(const std::string& version) {
    return win::ResourceString_t(103, __FILE__, __LINE__).Format(version, __FILE__, __LINE__);
}

struct Build {
    const char* type;
    std::string version;
    std::string buildLine;
};

// Lets gtest print a failing case by its build type name instead of raw bytes.
void PrintTo(const Build& c, std::ostream* out) {
    *out << c.type;
}

class AboutBuildTypes : public ::testing::TestWithParam<Build> {};

TEST_P(AboutBuildTypes, ShowTheirVersionAndBuildLine) {
    const Build& c = GetParam();
    const Lines lines = Show(Record(c.type));
    EXPECT_EQ(lines.version, VersionLine(c.version));
    EXPECT_EQ(lines.build, c.buildLine);
}

const Build kBuilds[] = {
    {"Release", "2.1.0", ""},
    {"Beta", "2.1.0.7 Beta", ""},
    {"Alpha", "2.1.0.7 Alpha", "Dec 11 2026 14:05:09"},
    {"Internal", "2.1.0.7 Internal", "Dec 11 2026 14:05:09(lab)"},
};

// Names each instantiated case after its build type, e.g.
// Cases/AboutBuildTypes.ShowTheirVersionAndBuildLine/Beta.
INSTANTIATE_TEST_SUITE_P(Cases, AboutBuildTypes, ::testing::ValuesIn(kBuilds),
                         [](const auto& param) { return std::string(param.param.type); });

TEST(AboutDialogTest, ShowsCopyrightAndTheProgramIcon) {
    std::string copyright;
    bool hasIcon = false;
    Show(Record("Release"), &copyright, &hasIcon);
    EXPECT_EQ(copyright, "Copyright (C) 2026 The Quorvel developers");
    EXPECT_TRUE(hasIcon);
}

}  // namespace

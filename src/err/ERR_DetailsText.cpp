/*
 * Formats the details text of the fatal error dialog. RecordDetailsText reads an ae1 error record,
 * and RawDetailsText works from the raw failure, the program information and a machine description
 * when no record exists. Both share the app, time and machine lines and then differ in which
 * version parts and build lines they print. Dates and times are rendered in UTC in U.S. English
 * form.
 */
#include "err/ERR_DetailsText.h"

#include <ctime>

#include "app/ProgramInfo.h"
#include "err/ERR_ClientError.h"
#include "err/ae1/AE1_Error.h"
#include "pal/PAL_SystemInfo.h"

namespace err {
namespace {

std::tm UtcCalendar(glo::Time_t time) {
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm calendar{};
    // UTC calendar fields, so the text does not depend on the machine's time zone.
    gmtime_r(&seconds, &calendar);
    return calendar;
}

// "\nAt: " and the time in UTC; the offset printed is always 0, which shows
// as nothing.
std::string AtLine(glo::Time_t time) {
    return "\nAt: " + UsShortDate(time) + " " + UsTime(time) + " (UTC)";
}

std::string MachineLines(const std::string& os, const std::string& processor,
                         std::uint64_t kiloBytes) {
    // The memory size is printed as a bare number of kilobytes.
    return "\nOS: " + os + "\nProcessor: " + processor + ", RAM: " + std::to_string(kiloBytes);
}

}  // namespace

std::string UsShortDate(glo::Time_t time) {
    const std::tm calendar = UtcCalendar(time);
    // std::tm counts months from 0 and years from 1900, hence the corrections.
    return std::to_string(calendar.tm_mon + 1) + "/" + std::to_string(calendar.tm_mday) + "/" +
           std::to_string(calendar.tm_year + 1900);
}

std::string UsTime(glo::Time_t time) {
    const std::tm calendar = UtcCalendar(time);
    // A 12-hour clock: hour 0 prints 12 AM, 12 prints 12 PM, and 13 prints 1 PM; minutes and
    // seconds are padded to two digits.
    const int hour = calendar.tm_hour % 12 == 0 ? 12 : calendar.tm_hour % 12;
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour, calendar.tm_min, calendar.tm_sec,
                  calendar.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::string RecordDetailsText(const ae1::Error_t& error) {
    const ae1::Application_t& application = error.application;
    const ae1::Build_t& build = application.build;
    const ae1::Version_t& version = build.version;
    const std::string type = build.type.Narrow();
    const ae1::SourceCodeLocation_t& location = error.exception.sourceCodeLocation;
    std::string text = "\nApp: " + application.name.Narrow();
    text += AtLine(error.time.Get());
    text += MachineLines(error.computer.operatingSystem.Narrow(), error.computer.processor.Narrow(),
                         error.computer.ramSize.Get());
    // The line joins file, line and version, for example "foo.cpp-12-3.1.7".
    text += "\n" + location.sourceFileName.Narrow() + "-" +
            std::to_string(location.sourceFileLine.Get()) + "-" +
            std::to_string(version.versionMajor.Get()) + "." +
            std::to_string(version.versionMinor.Get()) + "." +
            std::to_string(version.buildMajor.Get());
    if (type == "Release") {
        text += "." + std::to_string(version.buildMinor.Get());
    }
    // Internal builds add the build time followed by the builder in parentheses; Alpha builds add
    // only the time; any other type adds neither.
    if (type == "Internal" || type == "Alpha") {
        text += "\n" + build.time.Narrow();
        if (type == "Internal") {
            text += "(" + build.builder.Narrow() + ")";
        }
    }
    if (error.exception.extra.HasValue()) {
        text += "\n" + error.exception.extra.Get().Text();
    }
    return text;
}

Machine_t CurrentMachine() {
    pal::MEMORYSTATUS memory;
    pal::GlobalMemoryStatus(&memory);
    // Kept at full 64-bit width, unlike the 32-bit value stored in a record.
    return Machine_t{OperatingSystemDescription(), ProcessorDescription(),
                     memory.dwTotalPhys / 1024};
}

std::string RawDetailsText(const RawError_t& error, const app::ProgramInfo_t& program,
                           const Machine_t& machine, glo::Time_t now, std::uint16_t languageId) {
    const win::Version_t& version = program.FileVersion();
    std::string text = "\nApp: " + program.ProductName();
    text += AtLine(now);
    text += MachineLines(machine.operatingSystem, machine.processor, machine.ramKiloBytes);
    // Unlike the record text, all four version parts are printed here whatever the build type.
    text += "\n" + SourceFileName(error.file != nullptr ? error.file : "") + "-" +
            std::to_string(error.line) + "-" + std::to_string(version.major) + "." +
            std::to_string(version.minor) + "." + std::to_string(version.third) + "." +
            std::to_string(version.fourth);
    text += "\nLanguage ID: " + std::to_string(languageId);
    text += "\nPart Number: " + program.PartNumber() + "\nBuild Type: " + program.BuildType();
    if (const glo::Optional_t<std::string> date = program.BuildDateText(); date.HasValue()) {
        text += "\n" + date.Get();
        // The origin is appended only when a build date exists, directly after it on the same
        // line.
        if (const glo::Optional_t<std::string> origin = program.BuildOriginText();
            origin.HasValue()) {
            text += origin.Get();
        }
    }
    if (!error.message.empty()) {
        text += "\nExtra: " + error.message;
    }
    if (!error.subId.empty()) {
        text += "\nSub ID: " + error.subId;
    }
    if (error.programAddress.HasValue()) {
        text += "\nProgram Address: " + std::to_string(error.programAddress.Get());
    }
    if (!error.stackTrace.empty()) {
        text += "\nStack Trace: ";
        // Each address goes on its own line in decimal.
        for (const std::uint32_t address : error.stackTrace) {
            text += "\n" + std::to_string(address);
        }
    }
    return text;
}

}  // namespace err

// Recording one error in a report that already holds 10, 100 or 1,000:
// read and validate the report, add the record, write it whole and replace
// the old file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ProgramInfo.h"
#include "err/ERR_ClientError.h"
#include "err/ERR_LogFile.h"

namespace {

app::ProgramInfo_t BenchProgram() {
    app::ProgramInfo_t::Fields_t fields;
    fields.productName = "Quorvel";
    fields.fileVersion = win::Version_t(2, 1, 0, 3);
    fields.partNumber = "006-A0012-00";
    fields.buildType = "Beta";
    return app::ProgramInfo_t(fields);
}

err::ClientError_t BenchError() {
    return err::ClientError_t(BenchProgram(), "src/app/RxThread.cpp", 120,
                              "Windows Error Code: 1167\nThe device is not connected.", "1167", {},
                              std::vector<std::uint32_t>(20, 0x401000));
}

// A report of count records, written once and copied back before each run.
std::string PreparedReport(int count) {
    std::vector<ae1::Error_t> errors(static_cast<std::size_t>(count), BenchError().Error());
    ae1::ErrorReport_t report(std::move(errors));
    xml::OStringStream_t out;
    report.WriteDocument(out);
    return out.Text();
}

void BM_AppendToReport(benchmark::State& state) {
    const std::string prepared = PreparedReport(static_cast<int>(state.range(0)));
    { err::LogFile_t make; }  // the folder
    const err::ClientError_t error = BenchError();
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(err::LogFile_t::ReportPath(), std::ios::binary | std::ios::trunc) << prepared;
        state.ResumeTiming();
        err::LogFile_t log;
        log.Append(error);
    }
    state.counters["report_bytes"] = static_cast<double>(prepared.size());
}
BENCHMARK(BM_AppendToReport)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char root[] = "/tmp/quorvel-bench-XXXXXX";
    if (::mkdtemp(root) != nullptr) {
        ::setenv("QUORVEL_ROOT", root, 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(root);
    return 0;
}

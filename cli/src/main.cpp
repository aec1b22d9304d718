// ostrivane: the dominant cycle period of a series in a CSV or text file.
//
// The whole series is read and checked first, then the library computes the
// results in one call, then everything is written: a data error therefore
// never leaves half a result on standard output or in the output file.
// --follow gives that up to write each result as its row arrives
// (follow.cpp); --state continues from, and saves, the estimator's state
// (state_file.cpp); --by computes a series per key (keyed_streams.cpp).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "follow.h"
#include "input_source.h"
#include "key_table.h"
#include "options.h"
#include "output_file.h"
#include "progress.h"
#include "result_writer.h"
#include "run_states.h"
#include "series_reader.h"
#include "signal_guard.h"
#include "standard_descriptors.h"
#include "state_file.h"

namespace {

void ReportFilled(const std::string &inputName, std::size_t filledCells) {
    if (filledCells == 0) return;
    std::fprintf(stderr, "ostrivane: %s: --fill previous filled %zu missing or non-finite %s\n",
                 inputName.c_str(), filledCells, filledCells == 1 ? "value" : "values");
}

int Run(int argc, const char *const *argv) {
    cli::Options options = cli::ParseOptions(argc, argv);
    if (options.help || options.version) {
        // Through the same writer as the results, so that a full or closed
        // standard output is reported, not passed over with exit code 0.
        cli::OutputFile output;
        output.Write(options.help ? std::string(cli::UsageText())
                                  : std::string("ostrivane ") + OSTRIVANE_TOOL_VERSION + "\n");
        output.Commit();
        return cli::ExitSuccess;
    }

    // A state that cannot be continued, or not be saved, is reported before
    // anything is read.
    if (options.state) cli::CheckStateTarget(options);
    cli::KeyTable keys;  // --by's keys, by number
    std::unique_ptr<cli::RunStates> states = cli::StartStates(options, keys);
    if (options.follow) {
        int stoppedBy = 0;
        cli::Series series = cli::FollowInput(
            options, keys, [&](std::uint32_t key, float value) { return states->Follow(key, value); },
            &stoppedBy);
        const std::string inputName = *options.input == "-" ? "<stdin>" : *options.input;
        ReportFilled(inputName, series.filledCells);
        if (options.state) {
            states->CheckFollowedRows(inputName);
            states->Save();
        }
        if (stoppedBy != 0) cli::EndBySignal(stoppedBy);
        return cli::ExitSuccess;
    }

    cli::Progress progress(stderr, isatty(STDERR_FILENO) == 1);
    // The output file is opened first, so that an unwritable destination is
    // reported before a long read.
    std::unique_ptr<cli::OutputFile> output =
        options.output ? std::make_unique<cli::OutputFile>(*options.output)
                       : std::make_unique<cli::OutputFile>();

    cli::Input input = cli::LoadInput(options.input);
    if (input.builtIn) {
        std::fprintf(stderr, "ostrivane: no input file; using the built-in sample %s (%s)\n",
                     cli::SampleName, cli::SampleDescription);
    }
    cli::Series series = cli::ReadSeries(input.Text(), input.name, cli::SettingsOf(options, &keys), progress);
    ReportFilled(input.name, series.filledCells);

    // The rows an earlier run computed are passed over.
    states->Compute(series, input.name, options.threads, progress);
    cli::WriteResults(input.Text(), options.dialect, series, series.values, *output, progress,
                      [&](std::size_t row) { return states->PassedOver(row); });
    output->Commit();
    // Saved only once the results are in place: a state ahead of its
    // results would skip rows that no output holds.
    if (options.state) states->Save();
    return cli::ExitSuccess;
}

}  // namespace

int main(int argc, char **argv) {
    if (!cli::OpenStandardDescriptors()) return cli::ExitFileError;
    cli::PrepareSignals();
    try {
        return Run(argc, argv);
    } catch (const cli::Failure &failure) {
        std::fprintf(stderr, "ostrivane: %s\n", failure.what());
        return failure.code();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "ostrivane: not enough memory for this input\n");
        return cli::ExitFileError;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "ostrivane: %s\n", error.what());
        return cli::ExitFileError;
    }
}

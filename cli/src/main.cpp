// ostrivane: the dominant cycle period of a series in a CSV or text file.
//
// The whole series is read and checked first, then the library computes the
// results in one call, then everything is written: a data error therefore
// never leaves half a result on standard output or in the output file.
// --follow gives that up to write each result as its row arrives
// (follow.cpp); --state continues from, and saves, the estimator's state
// (state_file.cpp).
#include <unistd.h>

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
#include "options.h"
#include "ostrivane_stream.h"
#include "output_file.h"
#include "progress.h"
#include "result_writer.h"
#include "series_reader.h"
#include "state_file.h"
#include "signal_guard.h"
#include "standard_descriptors.h"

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
    cli::Stream stream = cli::StartStream(options.state, options.sharpen);
    const std::size_t rowsDone = cli::SamplesTaken(stream.get());
    if (options.follow) {
        int stoppedBy = 0;
        cli::Series series = cli::FollowInput(options, stream.get(), rowsDone, &stoppedBy);
        const std::string inputName = *options.input == "-" ? "<stdin>" : *options.input;
        ReportFilled(inputName, series.filledCells);
        if (options.state) {
            cli::CheckRowsCoverState(series.rows, rowsDone, inputName, *options.state);
            cli::SaveState(*options.state, stream.get());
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
    cli::SeriesSettings settings;
    settings.column = options.column;
    settings.fill = options.fill;
    settings.dialect = options.dialect;
    cli::Series series = cli::ReadSeries(input.Text(), input.name, settings, progress);
    ReportFilled(input.name, series.filledCells);
    if (options.state) cli::CheckRowsCoverState(series.rows, rowsDone, input.name, *options.state);

    // The rows an earlier run computed are passed over. The stream gives the
    // bits of the batch call on the whole series however the series is
    // split, and may write its results over its input.
    std::vector<float> &results = series.values;
    const std::size_t newRows = results.size() - rowsDone;
    progress.Computing(newRows);
    if (options.state) {
        // The state after the last row is saved, so the stream takes them.
        ostrivane_stream_push_many(stream.get(), results.data() + rowsDone, static_cast<int>(newRows),
                                   results.data() + rowsDone);
    } else {
        // The same bits on any number of threads.
        ostrivane_stream_estimate_parallel(results.data(), options.sharpen ? 1 : 0,
                                           static_cast<int>(results.size()), results.data(), options.threads);
    }

    cli::WriteResults(input.Text(), options.dialect, series, results, *output, progress, rowsDone);
    output->Commit();
    // Saved only once the results are in place: a state ahead of its
    // results would skip rows that no output holds.
    if (options.state) cli::SaveState(*options.state, stream.get());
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

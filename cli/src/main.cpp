// ostrivane: the dominant cycle period of a series in a CSV or text file.
//
// The whole series is read and checked first, then the library computes the
// results in one call, then everything is written: a data error therefore
// never leaves half a result on standard output or in the output file.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "input_source.h"
#include "options.h"
#include "ostrivane.h"
#include "output_file.h"
#include "progress.h"
#include "result_writer.h"
#include "series_reader.h"
#include "signal_guard.h"
#include "standard_descriptors.h"

namespace {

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
    if (series.filledCells > 0) {
        std::fprintf(stderr, "ostrivane: %s: --fill previous filled %zu missing or non-finite %s\n",
                     input.name.c_str(), series.filledCells,
                     series.filledCells == 1 ? "value" : "values");
    }

    progress.Computing(series.values.size());
    // The library may write its results over its input.
    std::vector<float> &results = series.values;
    Ostrivane(results.data(), options.sharpen ? 1 : 0, static_cast<int>(results.size()),
              results.data());

    cli::WriteResults(input.Text(), options.dialect, series, results, *output, progress);
    output->Commit();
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

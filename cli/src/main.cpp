// ostrivane: the dominant cycle period of a series in a CSV or text file.
//
// The whole series is read and checked first, then the library computes the
// results in one call, then everything is written: a data error therefore
// never leaves half a result on standard output or in the output file.
// --follow gives that up to write each result as its row arrives
// (follow.cpp); --state continues from, and saves, the estimator's state
// (state_file.cpp); --by computes a series per key (keyed_streams.cpp).
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/append_file.h"
#include "reading/failure.h"
#include "follow.h"
#include "input/input_source.h"
#include "reading/key_table.h"
#include "options.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/output_target.h"
#include "output/result_writer.h"
#include "output/values_writer.h"
#include "state/run_states.h"
#include "reading/series_reader.h"
#include "output/signal_guard.h"
#include "output/standard_descriptors.h"
#include "state/state_file.h"
#include "state/state_lock.h"
#include "work_threads.h"

namespace {

void ReportFilled(const std::string &inputName, std::size_t filledCells) {
    if (filledCells == 0) return;
    std::fprintf(stderr, "ostrivane: %s: --fill previous filled %zu missing or non-finite %s\n",
                 inputName.c_str(), filledCells, filledCells == 1 ? "value" : "values");
}

// How messages name the input, before it is opened.
std::string InputName(const cli::Options &options) {
    if (!options.input) return std::string(cli::SampleName) + " (built in)";
    return *options.input == "-" ? "<stdin>" : *options.input;
}

// Saves the state once the results of its rows are on disk, or a power
// loss could leave the state ahead of them: the --append file, or standard
// output when it is a file. (An --output file is flushed when it is put in
// place.)
void SaveAfterResults(cli::RunStates &states, cli::AppendFile *appended) {
    if (appended) {
        states.Save(appended->Sync());
        return;
    }
    struct stat status;
    if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) fsync(STDOUT_FILENO);
    states.Save(std::nullopt);
}

// The followed run: each row computed and written as it arrives.
int Follow(const cli::Options &options, cli::KeyTable &keys, cli::RunStates &states,
           cli::AppendFile *appended) {
    const std::string inputName = InputName(options);
    cli::OutputFile standardOutput;
    std::optional<cli::OutputFile> appendOutput;
    if (appended) appendOutput.emplace(appended->Descriptor(), *options.append);

    cli::FollowSettings settings;
    settings.reading = cli::SettingsOf(options, &keys);
    settings.reading.onColumns = [&](const cli::Series &series) { states.CheckColumns(series); };
    settings.output = appended ? &*appendOutput : &standardOutput;
    settings.outputDescriptor = appended ? appended->Descriptor() : STDOUT_FILENO;
    settings.withHeader = !appended || appended->Empty();
    settings.stoppable = options.state.has_value();
    auto save = [&] { SaveAfterResults(states, appended); };
    if (options.state) settings.checkpoint = save;

    cli::FollowedRun run = cli::FollowInput(
        options, [&](std::uint32_t key, float value) { return states.Follow(key, value); }, settings);
    ReportFilled(inputName, run.series.filledCells);
    if (options.state) {
        // A run stopped by a signal, or by a bad row, read only part of its
        // input: too few rows for the state are no fault then.
        if (run.stoppedBy == 0 && !run.fault) states.CheckFollowedRows();
        save();
    }
    if (run.fault) throw *run.fault;
    if (run.stoppedBy != 0) cli::EndBySignal(run.stoppedBy);
    return cli::ExitSuccess;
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
    // anything is read; one run at a time continues it.
    std::optional<cli::StateLock> lock;
    if (options.state) {
        cli::CheckStateTarget(options);
        lock.emplace(*options.state, options.wait);
        cli::RemoveStaleTemporaries(*options.state);
    }
    cli::KeyTable keys;  // --by's keys, by number
    std::unique_ptr<cli::RunStates> states = cli::StartStates(options, keys, InputName(options));
    std::optional<cli::AppendFile> appended;
    if (options.append) {
        appended.emplace(*options.append, states->Committed(), states->Continued());
        // A first run records the file before it writes to it, so that
        // rows of a run killed before its state was saved are known to be
        // past the committed length.
        if (!states->Continued() || !states->Committed()) states->Save(appended->Committed());
    }
    if (options.follow) return Follow(options, keys, *states, appended ? &*appended : nullptr);

    cli::Progress progress(stderr, isatty(STDERR_FILENO) == 1);
    // The output file is opened first, so that an unwritable destination is
    // reported before a long read.
    std::unique_ptr<cli::OutputFile> output =
        appended ? std::make_unique<cli::OutputFile>(appended->Descriptor(), *options.append)
        : options.output ? std::make_unique<cli::OutputFile>(*options.output)
                         : std::make_unique<cli::OutputFile>();

    std::unique_ptr<cli::OutputFile> values;
    if (options.values) {
        const cli::OutputTarget target = cli::ResolveOutputTarget(*options.values);
        if (options.output && target.kind == cli::OutputKind::Replace &&
            cli::DestinationOf(cli::ResolveOutputTarget(*options.output)) == cli::DestinationOf(target)) {
            throw cli::Failure(cli::ExitUsageError, *options.values + ": is also the --output file; give "
                                                                      "--values another file");
        }
        values = std::make_unique<cli::OutputFile>(*options.values);
    }

    cli::Input input = cli::LoadInput(options.input, options.threads);
    if (input.builtIn) {
        std::fprintf(stderr, "ostrivane: no input file; using the built-in sample %s (%s)\n",
                     cli::SampleName, cli::SampleDescription);
    }
    const std::string_view text = input.Text();
    cli::SeriesSettings settings = cli::SettingsOf(options, &keys);
    settings.onColumns = [&](const cli::Series &read) { states->CheckColumns(read); };
    settings.runTasks = [&](std::size_t tasks, const std::function<void(std::size_t)> &work) {
        cli::RunOnThreads(tasks, options.threads, work);
    };
    settings.pieceBytes = cli::PieceBytes();
    cli::Series series = cli::ReadSeries(text, input.name, settings, progress);
    if (series.incompleteTail) {
        // A state would pass over it for good: the next run reads it whole.
        std::fprintf(stderr,
                     "ostrivane: %s: the last line has no line ending yet, as while it is being written; "
                     "it is left for the next run\n",
                     input.name.c_str());
    }
    ReportFilled(input.name, series.filledCells);
#ifdef __GLIBC__
    // The pieces the input was read in are freed now, but small blocks of
    // theirs (a key list each) stay in malloc's heaps between blocks still
    // in use; they go back to the system before the computation takes its
    // own memory, which would otherwise come on top of them.
    malloc_trim(0);
#endif

    // The samples as the library takes them, before the results replace them.
    std::vector<float> samples;
    if (values) samples = series.values;
    // The rows an earlier run computed are passed over.
    states->Compute(series, options.threads, progress);
    cli::WriteResults(text, options.dialect, series, series.values, *output, progress,
                      [&](std::size_t row) { return states->PassedOver(row); },
                      !appended || appended->Empty(), options.threads);
    if (values) cli::WriteValues(text, options.dialect, series, samples, series.values, *values, options.threads);
    output->Commit();
    if (values) values->Commit();
    // Saved only once the results are in place: a state ahead of its
    // results would skip rows that no output holds.
    if (options.state) SaveAfterResults(*states, appended ? &*appended : nullptr);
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

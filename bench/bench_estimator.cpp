// Speed of the estimator in nanoseconds per sample, next to a plain scalar
// evaluation of the same formulas (tests/oracle.cpp: the transform's sines
// and cosines tabulated once, every loop as the formulas are written, built
// with the same flags), and the ratio of the two.
//
// Run it through bench/run.sh, which pins it to one core and repeats each
// measurement; the summary at the end gives the median of the repetitions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cube.h"
#include "estimator.h"
#include "oracle.h"
#include "ostrivane.h"
#include "series.h"

namespace {

using ostrivane::CodePath;

// The returned reference stays valid for the whole run: later lengths add nodes to the map without
// moving the existing vectors. Seed 1 is fixed, so benchmarks of equal length read the same
// samples and their times can be compared.
const std::vector<float> &Walk(std::size_t length) {
    // One random walk per length, made before any timing starts.
    static std::map<std::size_t, std::vector<float>> walks;
    // A length seen before is served from the map, so the repetitions of a benchmark don't build
    // the walk again.
    auto found = walks.find(length);
    if (found == walks.end()) found = walks.emplace(length, series::RandomWalk(1, length)).first;
    return found->second;
}

// A walk that stops: after 200 samples the series stays flat, the filtered
// values decay through the subnormal range and settle at the smallest one.
const std::vector<float> &FlatAfterWalk() {
    // The lambda runs once, on the first call, and the finished vector is kept in the static.
    static const std::vector<float> flat = [] {
        // The local variable may share the namespace's name because the lookup of a name before ::
        // ignores variables.
        auto series = series::RandomWalk(1, 200);
        // The 200 walk samples stay in front and 999,800 copies of the last one follow.
        series.resize(1000000, series.back());
        return series;
    }();
    return flat;
}

// Turns a sample count into time per sample. The library multiplies the value by the iterations
// and divides by the seconds; kInvert then takes the reciprocal, and the factor 1e-9 makes the
// result nanoseconds. With 1,000,000 samples, 10 iterations and 0.05 s: 1e-3 * 10 / 0.05 = 0.2,
// inverted 5 ns.
void CountSamples(benchmark::State &state, std::size_t samples) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(samples) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The input and the output buffer are set up before the loop over state, so their cost stays out
// of the time and one buffer serves all iterations.
void Library(benchmark::State &state, std::size_t length, int sharpen) {
    const auto &input = Walk(length);
    std::vector<float> output(length);
    for (auto _ : state) {
        Ostrivane(input.data(), sharpen, static_cast<int>(length), output.data());
        // Together these two lines make the compiler treat the output as read after each call;
        // without them it could drop stores that nothing uses.
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state, length);
}

void LibraryOnFlat(benchmark::State &state) {
    const auto &input = FlatAfterWalk();
    std::vector<float> output(input.size());
    for (auto _ : state) {
        // The sharpening argument is fixed at 0, matching the name under which main registers this
        // benchmark.
        Ostrivane(input.data(), 0, static_cast<int>(input.size()), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state, input.size());
}

void OnPath(benchmark::State &state, CodePath path, std::size_t length, int sharpen) {
    // Must come before the loop, so that instructions the processor lacks are never executed. The
    // error also marks the run, and ReportRuns leaves marked runs out of the summary, so an
    // unsupported path simply has no figure there.
    if (!ostrivane::CodePathSupported(path)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const auto &input = Walk(length);
    std::vector<float> output(length);
    for (auto _ : state) {
        ostrivane::RunSampleLoopOn(path, input.data(), sharpen, static_cast<int>(length), output.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state, length);
}

// The counterpart of Library, on the same input. Its result is a new object in each iteration, so
// making and releasing that object belongs to the measured time, whereas Library writes into one
// buffer.
void Baseline(benchmark::State &state, std::size_t length, int sharpen) {
    const auto &input = Walk(length);
    for (auto _ : state) {
        // The cube is handed in as a function; this one is the same pow call that Cube<false>
        // times by itself.
        auto output = oracle::DominantPeriods(input, sharpen, [](double x) { return std::pow(x, 3.0); });
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state, length);
}

// The cube of sharpening against the C library's pow, on scaled powers as
// the estimator meets them (1,024 in [0.625, 1)); per call.
template <bool Exact>
void Cube(benchmark::State &state) {
    // The fixed seed gives both instantiations the same arguments, so exact and pow are timed on
    // equal work.
    series::Random random(3);
    std::vector<double> arguments(1024);
    // The centre 0.8125 and half-width 0.1875 give 0.625 for a Uniform value of -1 and 1 for a
    // value of 1.
    for (double &x : arguments) x = 0.8125 + 0.1875 * random.Uniform();
    for (auto _ : state) {
        double sum = 0.0;
        // Exact is a compile-time constant, so the choice costs no branch per call. Summing the
        // results keeps every call needed.
        for (double x : arguments) sum += Exact ? ostrivane::CorrectlyRoundedCube(x) : std::pow(x, 3.0);
        benchmark::DoNotOptimize(sum);
    }
    // One argument counts as one sample, so ns_per_sample here means ns per call, the addition
    // included.
    CountSamples(state, arguments.size());
}

// Collects the median (or, without repetitions, the only) ns/sample of every
// benchmark and prints the ratios once all have run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // The statistic has to equal the name of an aggregate the library reports: "median" is built
    // in, "min" is added in main. With another name, repeated runs contribute nothing to the
    // summary.
    explicit SummaryReporter(std::string statistic) : statistic_(std::move(statistic)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        // The base class still prints the usual table; this override just picks values out of the
        // same runs.
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // With repetitions, the single runs are passed over and the chosen aggregate is taken,
            // so the last repetition can't overwrite it. Without them no aggregate exists, and the
            // one run stands for itself.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == statistic_;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const auto counter = run.counters.find("ns_per_sample");
            if ((median || single) && counter != run.counters.end() && !run.error_occurred)
                perSample_[run.run_name.function_name] = counter->second.value;
        }
    }

    // Prints from perSample_ what the runs left there. Lines whose benchmarks were filtered out or
    // skipped are omitted, so a partial run gives a shorter summary.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary: ns per sample, the %s of the repetitions; ratio = baseline / library\n",
                    statistic_.c_str());
        for (int sharpen : {0, 1}) {
            Ratio("1e6-sample random walk, sharpen " + std::to_string(sharpen),
                  "library/walk_1e6/sharpen_" + std::to_string(sharpen),
                  "baseline/walk_1e6/sharpen_" + std::to_string(sharpen));
        }
        for (int sharpen : {0, 1}) {
            const std::string call = "library/call_256/sharpen_" + std::to_string(sharpen);
            const std::string steady = "library/walk_1e6/sharpen_" + std::to_string(sharpen);
            Ratio("256-sample call, sharpen " + std::to_string(sharpen), call,
                  "baseline/call_256/sharpen_" + std::to_string(sharpen));
            if (Has(call) && Has(steady)) {
                // Shows what starting a call costs. At 15 ns per sample for the short call and 10
                // for the long walk, it prints 3840 ns per call and the factor 1.500; a factor of
                // 1 would mean no start-up cost.
                std::printf("  %-44s %10.0f ns per call = %.3f x 256 x steady state\n", "", 256 * perSample_[call],
                            perSample_[call] / perSample_[steady]);
            }
        }
        std::printf("Scaling with count (sharpen 0):");
        // A cost linear in the count shows as three nearly equal figures. The 1e6 figure is the
        // one already used for the ratio above.
        for (const char *count : {"1e5", "1e6", "1e7"}) {
            const std::string name = std::string("library/walk_") + count + "/sharpen_0";
            if (Has(name)) std::printf("  %s: %.2f", count, perSample_[name]);
        }
        if (Has("library/flat_1e6/sharpen_0"))
            std::printf("\nFlat after 200 samples (subnormal filtered values), sharpen 0: %.2f",
                        perSample_["library/flat_1e6/sharpen_0"]);
        std::printf("\nCode paths, 1e5-sample walk:");
        // These strings must match the path names main registers, or the figures are silently left
        // out.
        for (const char *path : {"plain", "sse2", "avx"}) {
            for (int sharpen : {0, 1}) {
                const std::string name = std::string("path_") + path + "/walk_1e5/sharpen_" + std::to_string(sharpen);
                if (Has(name)) std::printf("  %s/%d: %.2f", path, sharpen, perSample_[name]);
            }
        }
        if (Has("cube/exact") && Has("cube/pow"))
            std::printf("\nCube of a scaled power, ns per call: exact %.2f, the C library's pow %.2f",
                        perSample_["cube/exact"], perSample_["cube/pow"]);
        std::printf("\n");
    }

private:
    // Tested before the map is indexed, because operator[] would insert a missing name with the
    // value 0 and print it as a time.
    bool Has(const std::string &name) const { return perSample_.count(name) != 0; }

    // Above 1 the library is the faster one: 8 ns against a baseline of 120 ns gives 15.00.
    void Ratio(const std::string &what, const std::string &library, const std::string &baseline) {
        if (!Has(library) || !Has(baseline)) return;
        const double lib = perSample_[library], base = perSample_[baseline];
        std::printf("  %-44s library %8.2f  baseline %8.2f  ratio %6.2f\n", what.c_str(), lib, base,
                    base / lib);
    }

    std::string statistic_;
    // Keyed by the registered benchmark name; a later result under the same name replaces the
    // earlier one.
    std::map<std::string, double> perSample_;
};

// The least time of the repetitions: what the code costs when nothing else
// on a shared machine gets in its way.
double Least(const std::vector<double> &values) {
    // An empty list gives 0. The counter holds time, not a rate, so its least value belongs to the
    // fastest repetition.
    double least = values.empty() ? 0.0 : values[0];
    for (double value : values) least = value < least ? value : least;
    return least;
}

}  // namespace

int main(int argc, char **argv) {
    // The benchmark library owns these objects; the pointers are kept so that one loop can add the
    // "min" statistic to all of them.
    std::vector<benchmark::internal::Benchmark *> registeredBenchmarks;
    // Returns its argument so that ->Unit can be chained onto the registration.
    auto keep = [&](benchmark::internal::Benchmark *registered) {
        registeredBenchmarks.push_back(registered);
        return registered;
    };
    // The names built here are the keys Finalize looks up, so a change on one side needs the same
    // change on the other.
    for (int sharpen : {0, 1}) {
        const std::string s = "/sharpen_" + std::to_string(sharpen);
        keep(benchmark::RegisterBenchmark(("library/walk_1e6" + s).c_str(), Library, 1000000, sharpen))
            ->Unit(benchmark::kMillisecond);
        keep(benchmark::RegisterBenchmark(("baseline/walk_1e6" + s).c_str(), Baseline, 1000000, sharpen))
            ->Unit(benchmark::kMillisecond);
        keep(benchmark::RegisterBenchmark(("library/call_256" + s).c_str(), Library, 256, sharpen))
            ->Unit(benchmark::kMicrosecond);
        keep(benchmark::RegisterBenchmark(("baseline/call_256" + s).c_str(), Baseline, 256, sharpen))
            ->Unit(benchmark::kMicrosecond);
    }
    keep(benchmark::RegisterBenchmark("library/walk_1e5/sharpen_0", Library, 100000, 0))
        ->Unit(benchmark::kMillisecond);
    keep(benchmark::RegisterBenchmark("library/walk_1e7/sharpen_0", Library, 10000000, 0))
        ->Unit(benchmark::kMillisecond);
    keep(benchmark::RegisterBenchmark("library/flat_1e6/sharpen_0", LibraryOnFlat))
        ->Unit(benchmark::kMillisecond);
    const std::pair<const char *, CodePath> paths[] = {
        {"plain", CodePath::Plain}, {"sse2", CodePath::Sse2}, {"avx", CodePath::Avx}};
    for (const auto &path : paths) {
        for (int sharpen : {0, 1}) {
            const std::string name = std::string("path_") + path.first + "/walk_1e5/sharpen_" +
                                     std::to_string(sharpen);
            keep(benchmark::RegisterBenchmark(name.c_str(), OnPath, path.second, 100000, sharpen))
                ->Unit(benchmark::kMillisecond);
        }
    }
    keep(benchmark::RegisterBenchmark("cube/exact", Cube<true>));
    keep(benchmark::RegisterBenchmark("cube/pow", Cube<false>));
    // Indexed by the numeric value of CodePath, so the order must follow that of the enumerators.
    const char *chosen[] = {"plain", "sse2", "avx"};
    benchmark::AddCustomContext("code path of the export",
                                chosen[static_cast<int>(ostrivane::FastestCodePath())]);
    // --summary=min bases the summary on the fastest repetition instead of
    // the median.
    std::string statistic = "median";
    // Takes the option out of argv before the library sees it, since ReportUnrecognizedArguments
    // would reject it. The later arguments move down one place, and --i makes the loop look at the
    // one that moved into the gap. If the option is given twice, the last wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--summary=", 10) == 0) {
            statistic = argv[i] + 10;
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            --argc;
            --i;
        }
    }
    // Has to precede the run, as the summary for --summary=min reads the aggregate of this name.
    for (auto *registered : registeredBenchmarks) registered->ComputeStatistics("min", Least);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows; whatever remains is reported and ends the program
    // with 1 before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(statistic);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

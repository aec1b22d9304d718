// --values FILE: the samples a whole run estimated from, as the library saw
// them (after --fill previous), each with its row's place on a time axis and
// its result. A chart of the run draws from this, so that it shows the
// column the tool chose and the values it used, not a second reading of
// the input by other rules.
//
// The file is CSV with ',' and '.', whatever the input's dialect, and a
// header line: with --by the key column's name; the time axis, which is the
// first column named date, time, datetime, timestamp, year, month, week or
// day (in any case, blanks around it ignored) or else "row" with the 1-based data row number; the
// series' name; dominant_period. Names and dates are quoted where CSV needs
// it.
#ifndef OSTRIVANE_CLI_VALUES_WRITER_H
#define OSTRIVANE_CLI_VALUES_WRITER_H

#include <string_view>
#include <vector>

#include "output/output_file.h"
#include "reading/dialect.h"
#include "reading/series_reader.h"

namespace cli {

// text and series are what ReadSeries read; samples holds each data row's
// sample and results its result. The lines are made on `threads` threads,
// as WriteResults makes its own.
void WriteValues(std::string_view text, const Dialect &dialect, const Series &series,
                 const std::vector<float> &samples, const std::vector<float> &results, OutputFile &output,
                 int threads = 1);

}  // namespace cli

#endif

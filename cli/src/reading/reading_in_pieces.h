// The reading of a long text in pieces side by side, for ReadSeries when its
// settings give it threads (SeriesSettings::runTasks). Private to the
// reading library.
#ifndef OSTRIVANE_CLI_READING_IN_PIECES_H
#define OSTRIVANE_CLI_READING_IN_PIECES_H

#include <string>
#include <string_view>

#include "reading/reading_progress.h"
#include "reading/series_reader.h"

namespace cli {

// The series of text, read in pieces side by side once the first rows have
// chosen the columns, and the pieces taken in order. A piece is taken as
// read when it starts where the one before it ended; one whose guessed start
// fell inside a record is read again from the record's true start. From the
// first piece that the rules refuse, or that cannot be taken after those
// before it, the text is read on one record at a time, which reports the
// fault (or ends as an incomplete tail, *incomplete then set). The series
// and its first fault are the one-pass reading's, with marks added.
Series ReadInPieces(std::string_view text, const std::string &source, const SeriesSettings &settings,
                    ReadingProgress &progress, bool *incomplete);

}  // namespace cli

#endif

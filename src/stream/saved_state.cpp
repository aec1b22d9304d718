// The saved state: the values the formulas carry from one sample to the
// next, in a fixed little-endian layout with a magic number, a format
// version and a CRC-32C, so that a state saved by any build loads in any
// other. The layout is documented in docs/stream.md; the offsets below are
// the only definition of it.
//
//   offset  size  field
//        0     8  magic number, the ASCII bytes "OSTVSTAT"
//        8     4  format version, 1
//       12     4  sharpen, 0 or 1
//       16     8  samples taken so far, at most 2^63 - 1
//       24     8  the previous sample, widened to double
//       32     8  the high-pass output of the previous sample
//       40     8  the previous result: 0 or within 8..48
//       48   400  the filtered values of the 50 previous samples, newest first
//      448   384  the kept correlations at lags 1..48
//      832   328  the smoothed powers of periods 8..48, each >= 0 and finite
//     1160     4  CRC-32C of bytes 0..1159
//
// Integers are unsigned; doubles are IEEE-754 binary64, their bits as a
// 64-bit integer, NaN payloads included. The window sums and everything of
// the block machinery are left out: they are recomputed on loading. There is
// no correlation at lag 0: it is 1 whenever it is computable and nothing
// reads it.
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "crc32c.h"
#include "fp_environment.h"
#include "ostrivane_stream.h"
#include "stream.h"

namespace ostrivane {
namespace {

constexpr unsigned char Magic[8] = {'O', 'S', 'T', 'V', 'S', 'T', 'A', 'T'};
constexpr std::uint32_t FormatVersion = OSTRIVANE_STREAM_FORMAT_VERSION;

constexpr std::size_t VersionOffset = 8;
constexpr std::size_t SharpenOffset = 12;
constexpr std::size_t CountOffset = 16;
constexpr std::size_t PreviousInputOffset = 24;
constexpr std::size_t PreviousHighPassOffset = 32;
constexpr std::size_t PreviousResultOffset = 40;
constexpr std::size_t FilteredOffset = 48;
constexpr std::size_t CorrelationOffset = FilteredOffset + 8 * HistoryDepth;
constexpr std::size_t SmoothedPowerOffset = CorrelationOffset + 8 * MaxLag;
constexpr std::size_t ChecksumOffset = SmoothedPowerOffset + 8 * PeriodCount;
constexpr std::size_t SavedSize = ChecksumOffset + 4;
static_assert(CorrelationOffset == 448 && SmoothedPowerOffset == 832 && ChecksumOffset == 1160,
              "the layout is the documented one");
static_assert(SavedSize == OSTRIVANE_STREAM_SAVED_SIZE, "the header states the saved size");

void PutU32(unsigned char *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutU64(unsigned char *at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutDouble(unsigned char *at, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU64(at, bits);
}

std::uint32_t GetU32(const unsigned char *at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[i]} << (8 * i);
    return value;
}

std::uint64_t GetU64(const unsigned char *at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
}

double GetDouble(const unsigned char *at) {
    const std::uint64_t bits = GetU64(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void Save(const OstrivaneStream &stream, unsigned char *out) {
    const WorkingState &state = stream.state;
    std::memcpy(out, Magic, sizeof Magic);
    PutU32(out + VersionOffset, FormatVersion);
    PutU32(out + SharpenOffset, static_cast<std::uint32_t>(stream.sharpen));
    PutU64(out + CountOffset, static_cast<std::uint64_t>(stream.count));
    PutDouble(out + PreviousInputOffset, state.previousInput);
    PutDouble(out + PreviousHighPassOffset, state.previousHighPass);
    PutDouble(out + PreviousResultOffset, state.previousDominantPeriod);
    for (int i = 0; i < HistoryDepth; ++i) PutDouble(out + FilteredOffset + 8 * i, FilteredHistory(state, i));
    for (int lag = 1; lag <= MaxLag; ++lag)
        PutDouble(out + CorrelationOffset + 8 * (lag - 1), state.correlation[lag - 1]);
    for (int p = 0; p < PeriodCount; ++p) PutDouble(out + SmoothedPowerOffset + 8 * p, state.smoothedPower[p]);
    PutU32(out + ChecksumOffset, Crc32c(out, ChecksumOffset));
}

// The checks of a saved state, in the order that names the first fault a
// damaged buffer shows: what it is, how long it is, whether it is intact,
// and only then what it holds.
int Check(const unsigned char *in, std::size_t size) {
    if (size < sizeof Magic)
        return std::memcmp(in, Magic, size) == 0 ? OSTRIVANE_STREAM_ERROR_SHORT : OSTRIVANE_STREAM_ERROR_MAGIC;
    if (std::memcmp(in, Magic, sizeof Magic) != 0) return OSTRIVANE_STREAM_ERROR_MAGIC;
    if (size < VersionOffset + 4) return OSTRIVANE_STREAM_ERROR_SHORT;
    const std::uint32_t version = GetU32(in + VersionOffset);
    if (version == 0 || version > FormatVersion) return OSTRIVANE_STREAM_ERROR_VERSION;
    if (size < SavedSize) return OSTRIVANE_STREAM_ERROR_SHORT;
    if (size > SavedSize) return OSTRIVANE_STREAM_ERROR_LONG;
    if (GetU32(in + ChecksumOffset) != Crc32c(in, ChecksumOffset)) return OSTRIVANE_STREAM_ERROR_CHECKSUM;
    const std::uint32_t sharpen = GetU32(in + SharpenOffset);
    if (sharpen != 0 && sharpen != 1) return OSTRIVANE_STREAM_ERROR_SHARPEN;
    if (GetU64(in + CountOffset) > std::uint64_t{INT64_MAX}) return OSTRIVANE_STREAM_ERROR_COUNT;
    // A result is 0 before the first estimate and the mean of periods
    // 8..48 after it; NaN fails both tests.
    const double previous = GetDouble(in + PreviousResultOffset);
    if (!(previous == 0.0 || (previous >= MinPeriod && previous <= MaxPeriod)))
        return OSTRIVANE_STREAM_ERROR_PREVIOUS_RESULT;
    // Smoothed powers are sums of squares' squares of bounded correlations.
    for (int p = 0; p < PeriodCount; ++p) {
        const double power = GetDouble(in + SmoothedPowerOffset + 8 * p);
        if (!(power >= 0.0 && power <= DBL_MAX)) return OSTRIVANE_STREAM_ERROR_SMOOTHED_POWER;
    }
    return OSTRIVANE_STREAM_OK;
}

OstrivaneStream *Load(const unsigned char *in) {
    OstrivaneStream *stream = NewStream(static_cast<int>(GetU32(in + SharpenOffset)));
    if (stream == nullptr) return nullptr;
    WorkingState &state = stream->state;
    stream->count = static_cast<long long>(GetU64(in + CountOffset));
    state.previousInput = GetDouble(in + PreviousInputOffset);
    state.previousHighPass = GetDouble(in + PreviousHighPassOffset);
    state.highPass = state.previousHighPass;  // between blocks they are the same sample's
    state.previousDominantPeriod = GetDouble(in + PreviousResultOffset);
    for (int i = 0; i < HistoryDepth; ++i) state.filtered[BlockLength + i] = GetDouble(in + FilteredOffset + 8 * i);
    for (int lag = 1; lag <= MaxLag; ++lag)
        state.correlation[lag - 1] = GetDouble(in + CorrelationOffset + 8 * (lag - 1));
    for (int p = 0; p < PeriodCount; ++p) state.smoothedPower[p] = GetDouble(in + SmoothedPowerOffset + 8 * p);
    RestoreWindowSums(state);
    return stream;
}

}  // namespace

// The mode and every value the formulas carry, bit for bit, are all a
// continuation reads. The sample count only numbers the samples and the
// checksum follows from the rest, so both are left out.
bool SameFormulaState(const unsigned char *a, const unsigned char *b) {
    return std::memcmp(a + SharpenOffset, b + SharpenOffset, 4) == 0 &&
           std::memcmp(a + PreviousInputOffset, b + PreviousInputOffset, ChecksumOffset - PreviousInputOffset) == 0;
}
static_assert(SharpenOffset + 4 == CountOffset && CountOffset + 8 == PreviousInputOffset,
              "the comparison skips exactly the count");

}  // namespace ostrivane

extern "C" {

OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_same_state(const OstrivaneStream *a,
                                                                          const OstrivaneStream *b) {
    if (a == nullptr || b == nullptr) return -1;
    // Compared as they would be saved: the layout is the one place that
    // names every carried value, and the block machinery it leaves out is
    // derived from them.
    unsigned char first[ostrivane::SavedSize];
    unsigned char second[ostrivane::SavedSize];
    ostrivane::Save(*a, first);
    ostrivane::Save(*b, second);
    return ostrivane::SameFormulaState(first, second) ? 1 : 0;
}

OSTRIVANE_STREAM_API size_t OSTRIVANE_STREAM_CALL ostrivane_stream_save(const OstrivaneStream *stream,
                                                                       void *buffer, size_t size) {
    if (stream == nullptr) return 0;
    if (buffer != nullptr && size >= ostrivane::SavedSize)
        ostrivane::Save(*stream, static_cast<unsigned char *>(buffer));
    return ostrivane::SavedSize;
}

OSTRIVANE_STREAM_API OstrivaneStream *OSTRIVANE_STREAM_CALL ostrivane_stream_load(const void *buffer,
                                                                                 size_t size,
                                                                                 int *error) {
    int status = OSTRIVANE_STREAM_ERROR_NULL_BUFFER;
    OstrivaneStream *stream = nullptr;
    if (buffer != nullptr) {
        // The checks compare doubles, which a host's unmasked exceptions
        // must not turn into traps.
        const ostrivane::StandardFloatingPointEnvironment standardEnvironment;
        const auto *in = static_cast<const unsigned char *>(buffer);
        status = ostrivane::Check(in, size);
        if (status == OSTRIVANE_STREAM_OK) {
            stream = ostrivane::Load(in);
            if (stream == nullptr) status = OSTRIVANE_STREAM_ERROR_NO_MEMORY;
        }
    }
    if (error != nullptr) *error = status;
    return stream;
}

OSTRIVANE_STREAM_API const char *OSTRIVANE_STREAM_CALL ostrivane_stream_error_text(int error) {
    switch (error) {
        case OSTRIVANE_STREAM_OK: return "no error";
        case OSTRIVANE_STREAM_ERROR_NO_MEMORY: return "not enough memory for a stream";
        case OSTRIVANE_STREAM_ERROR_NULL_BUFFER: return "no saved state given (a null buffer)";
        case OSTRIVANE_STREAM_ERROR_SHORT: return "the saved state is cut short";
        case OSTRIVANE_STREAM_ERROR_LONG: return "the saved state is followed by extra bytes";
        case OSTRIVANE_STREAM_ERROR_MAGIC: return "not a saved estimator state (wrong magic number)";
        case OSTRIVANE_STREAM_ERROR_VERSION:
            return "the saved state has a format version this library cannot read (saved by a newer library?)";
        case OSTRIVANE_STREAM_ERROR_CHECKSUM: return "the saved state is damaged (checksum mismatch)";
        case OSTRIVANE_STREAM_ERROR_SHARPEN: return "the saved state's sharpen flag is neither 0 nor 1";
        case OSTRIVANE_STREAM_ERROR_COUNT: return "the saved state's sample count is out of range";
        case OSTRIVANE_STREAM_ERROR_PREVIOUS_RESULT:
            return "the saved state's previous result is neither 0 nor within 8..48";
        case OSTRIVANE_STREAM_ERROR_SMOOTHED_POWER:
            return "the saved state holds a smoothed power that is negative or not finite";
        case OSTRIVANE_STREAM_ERROR_THREADS:
            return "a thread could not be started; the rest was computed on the calling thread";
        case OSTRIVANE_STREAM_ERROR_GROUP:
            return "a group number outside 0 to groups - 1, or no groups";
        default: return "unknown error";
    }
}

}  // extern "C"

/*
 * ostrivane_stream.h - the dominant-cycle period estimator as a resumable
 * stream: samples given as they arrive, a look at the sample still forming,
 * and a state that can be copied, saved and loaded.
 *
 * For every series and every way of splitting it into push, push_many,
 * copy and save/load steps, the results are the bits that one call of
 * Ostrivane (ostrivane.h) on the whole series gives, with the same sharpen.
 * A stream is the estimator's state between two samples; feeding it the
 * next sample costs the same whatever the length of the history.
 *
 * The functions live in their own library, libostrivane_stream.so.1
 * (Windows: OstrivaneStream.dll), which holds the same estimator as
 * libostrivane; Ostrivane itself is not in it. This header includes only
 * <stddef.h> and can be used from C99 onwards and from C++11: the sample
 * count (ostrivane_stream_count) is a 64-bit long long, a type C89 and
 * C++98 lack. ostrivane.h alone keeps to C89.
 *
 * Floating-point environment: as Ostrivane does, every function that
 * computes (push, push_many with count >= 1, peek, load) saves the caller's
 * floating-point state, computes with round-to-nearest, every exception
 * masked and no flush-to-zero, and restores the caller's state exactly
 * before returning.
 *
 * Threads: the library keeps no global state. A stream is used by one
 * thread at a time (peek, count, save and copy only read it); different
 * streams may be used by any number of threads at once.
 */
#ifndef OSTRIVANE_STREAM_H
#define OSTRIVANE_STREAM_H

#include <stddef.h>

/*
 * OSTRIVANE_STREAM_CALL is the calling convention of every function below:
 * __cdecl on 32-bit x86 Windows (the caller removes the arguments), the
 * platform default elsewhere. Declare function pointers with it when
 * resolving the functions at run time.
 */
#if defined(_WIN32) && !defined(_WIN64)
#  define OSTRIVANE_STREAM_CALL __cdecl
#else
#  define OSTRIVANE_STREAM_CALL
#endif

/*
 * OSTRIVANE_STREAM_API marks the exports. Building the library defines
 * OSTRIVANE_BUILDING; users of the library define nothing.
 */
#if defined(_WIN32)
#  if defined(OSTRIVANE_BUILDING)
#    define OSTRIVANE_STREAM_API __declspec(dllexport)
#  else
#    define OSTRIVANE_STREAM_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && defined(OSTRIVANE_BUILDING)
#  define OSTRIVANE_STREAM_API __attribute__((visibility("default")))
#else
#  define OSTRIVANE_STREAM_API
#endif

/* The saved format this library writes, and the newest it reads. */
#define OSTRIVANE_STREAM_FORMAT_VERSION 1
/* The length in bytes of a saved state of format version 1. */
#define OSTRIVANE_STREAM_SAVED_SIZE 1164

/*
 * Error codes of ostrivane_stream_load. ostrivane_stream_error_text turns
 * each into a sentence.
 */
#define OSTRIVANE_STREAM_OK 0
#define OSTRIVANE_STREAM_ERROR_NO_MEMORY 1       /* the stream could not be allocated */
#define OSTRIVANE_STREAM_ERROR_NULL_BUFFER 2     /* buffer is NULL */
#define OSTRIVANE_STREAM_ERROR_SHORT 3           /* fewer bytes than a saved state has */
#define OSTRIVANE_STREAM_ERROR_LONG 4            /* more bytes than a saved state has */
#define OSTRIVANE_STREAM_ERROR_MAGIC 5           /* not a saved state: wrong magic number */
#define OSTRIVANE_STREAM_ERROR_VERSION 6         /* a format version this library cannot read */
#define OSTRIVANE_STREAM_ERROR_CHECKSUM 7        /* the bytes were changed after saving */
#define OSTRIVANE_STREAM_ERROR_SHARPEN 8         /* sharpen other than 0 or 1 */
#define OSTRIVANE_STREAM_ERROR_COUNT 9           /* a sample count beyond 2^63 - 1 */
#define OSTRIVANE_STREAM_ERROR_PREVIOUS_RESULT 10 /* a previous result not 0 and not within 8..48 */
#define OSTRIVANE_STREAM_ERROR_SMOOTHED_POWER 11 /* a smoothed power negative, NaN or infinite */
#define OSTRIVANE_STREAM_ERROR_THREADS 12        /* estimate_parallel: a thread did not start */
#define OSTRIVANE_STREAM_ERROR_GROUP 13          /* estimate_grouped: a group number outside 0..groups-1 */

#ifdef __cplusplus
extern "C" {
#endif

/* The opaque stream. Each is used by one thread at a time; different
 * streams may be used on different threads at once. */
typedef struct OstrivaneStream OstrivaneStream;

/*
 * ostrivane_stream_new - a stream in the start state, before its first
 * sample.
 *
 *   sharpen  exactly 1: sharpen the spectrum, as Ostrivane's sharpen = 1;
 *            any other value: do not.
 *
 * Returns NULL when the memory (about 39 KiB) cannot be had. new, copy and
 * load are the only functions that allocate; free the stream with
 * ostrivane_stream_free.
 */
OSTRIVANE_STREAM_API OstrivaneStream *OSTRIVANE_STREAM_CALL ostrivane_stream_new(int sharpen);

/* ostrivane_stream_free - releases a stream. NULL is accepted and ignored. */
OSTRIVANE_STREAM_API void OSTRIVANE_STREAM_CALL ostrivane_stream_free(OstrivaneStream *stream);

/*
 * ostrivane_stream_copy - a new, independent stream in exactly the state of
 * stream; both continue alike. NULL when stream is NULL or the memory cannot
 * be had.
 */
OSTRIVANE_STREAM_API OstrivaneStream *OSTRIVANE_STREAM_CALL
ostrivane_stream_copy(const OstrivaneStream *stream);

/*
 * ostrivane_stream_push - takes the next sample and returns its result: 0
 * (no estimate yet) or a period within 8..48, as Ostrivane would write it
 * for this sample. NaN or infinite samples are accepted as Ostrivane accepts
 * them: from the first one on, the estimate settles to a constant.
 * A NULL stream returns NaN, which no real result is.
 */
OSTRIVANE_STREAM_API float OSTRIVANE_STREAM_CALL ostrivane_stream_push(OstrivaneStream *stream,
                                                                      float sample);

/*
 * ostrivane_stream_push_many - takes count samples, input[0] the oldest, and
 * writes their results to output[0..count-1]. Ostrivane's call contract:
 * count 0 or negative reads and writes nothing (input and output may then be
 * NULL); input and output may be the same array (each sample is read before
 * its result is stored in its place); partially overlapping arrays are not
 * supported. Runs the same blocked kernels as Ostrivane, so a long call
 * costs what Ostrivane costs. A NULL stream does nothing.
 */
OSTRIVANE_STREAM_API void OSTRIVANE_STREAM_CALL ostrivane_stream_push_many(OstrivaneStream *stream,
                                                                          const float *input,
                                                                          int count, float *output);

/*
 * ostrivane_stream_peek - what ostrivane_stream_push(stream, sample) would
 * return, with the stream left unchanged: the estimate of a bar that is still
 * forming. Only reads the stream, so several threads may peek at one stream
 * at once as long as none pushes to it. A NULL stream returns NaN.
 */
OSTRIVANE_STREAM_API float OSTRIVANE_STREAM_CALL ostrivane_stream_peek(const OstrivaneStream *stream,
                                                                      float sample);

/* ostrivane_stream_count - the number of samples taken so far (0 for NULL).
 * It stops at 2^63 - 1, the most a saved state holds. */
OSTRIVANE_STREAM_API long long OSTRIVANE_STREAM_CALL
ostrivane_stream_count(const OstrivaneStream *stream);

/* ostrivane_stream_sharpen - 1 when the stream sharpens, 0 when it does not
 * (as ostrivane_stream_new or the saved state set it), -1 for NULL. */
OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_sharpen(const OstrivaneStream *stream);

/*
 * ostrivane_stream_save - writes the stream's state to buffer, when buffer
 * is not NULL and size is at least its length, and returns that length in
 * bytes in every case (call with size 0, and buffer NULL, to ask). Nothing is
 * written when buffer is NULL or size is too small: the state was written
 * exactly when buffer is not NULL and size is at least the length returned.
 * Returns 0 for a NULL stream.
 *
 * The saved state is a fixed little-endian layout (docs/stream.md), the same
 * on every platform: a state saved by any build, 32- or 64-bit, Linux or
 * Windows, loads in any other and continues with the same bits. Format
 * version 1 is OSTRIVANE_STREAM_SAVED_SIZE bytes long. Two streams with equal
 * saved bytes give equal results for every continuation.
 */
OSTRIVANE_STREAM_API size_t OSTRIVANE_STREAM_CALL ostrivane_stream_save(const OstrivaneStream *stream,
                                                                       void *buffer, size_t size);

/*
 * ostrivane_stream_load - a new stream that continues exactly where the saved
 * one stood. Reads buffer[0..size-1] and nothing past it. On failure returns
 * NULL and, when error is not NULL, sets *error to one of the
 * OSTRIVANE_STREAM_ERROR_ codes; on success sets *error to
 * OSTRIVANE_STREAM_OK. A state is refused when it does not begin with the
 * magic number, has a format version this library cannot read (0, or newer
 * than OSTRIVANE_STREAM_FORMAT_VERSION), is shorter or longer than its format
 * says, fails its checksum, or holds a value the estimator never reaches (see
 * the codes above); the checks run in that order.
 */
OSTRIVANE_STREAM_API OstrivaneStream *OSTRIVANE_STREAM_CALL ostrivane_stream_load(const void *buffer,
                                                                                 size_t size,
                                                                                 int *error);

/*
 * ostrivane_stream_estimate_parallel - the results of Ostrivane(input,
 * sharpen, count, output), bit for bit, computed on up to `threads` threads
 * (0 or negative: one per processor the process may run on). The series is
 * cut into chunks that each start a little early from the start state; a
 * chunk whose state at its first sample is not the very state the chunk
 * before it ended in is computed again from that state, so the results
 * never depend on where the series was cut. Series too short to gain (under
 * about half a million samples) run on the calling thread.
 *
 * Ostrivane's call contract: count 0 or negative reads and writes nothing;
 * input and output may be the same array (the call then works on a copy of
 * the input, 4 bytes a sample); partially overlapping arrays are not
 * supported. Threads and their streams (about 40 KiB each) are allocated
 * per call and gone when it returns.
 *
 * Returns OSTRIVANE_STREAM_OK; OSTRIVANE_STREAM_ERROR_THREADS when a thread
 * could not be started, or OSTRIVANE_STREAM_ERROR_NO_MEMORY when memory
 * could not be had: in both cases every result has still been computed, the
 * missing part on the calling thread.
 */
OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_estimate_parallel(const float *input,
                                                                              int sharpen, int count,
                                                                              float *output, int threads);

/*
 * ostrivane_stream_estimate_grouped - many series at once, as a table holds
 * them interleaved (a symbol column): sample i, input[i], belongs to the
 * series group[i], a number from 0 to groups - 1; each group's samples, in
 * input order, are one series, and output[i] receives sample i's result,
 * bit for bit the one a call of Ostrivane on that group's samples alone
 * gives. Groups with no samples are allowed. The groups are shared out among
 * up to `threads` threads (0 or negative: one per processor), the longest
 * first; a group long enough to gain from several threads is computed by
 * ostrivane_stream_estimate_parallel's method. The results do not depend on
 * `threads`.
 *
 * count 0 or negative reads and writes nothing; input and output may be the
 * same array; group is only read. The call allocates 4 bytes a sample and
 * 8 bytes a group, besides its threads, and frees them before it returns.
 *
 * Returns OSTRIVANE_STREAM_OK; OSTRIVANE_STREAM_ERROR_GROUP when groups is
 * not positive or a group number lies outside 0..groups-1, and
 * OSTRIVANE_STREAM_ERROR_NO_MEMORY when the call's memory could not be had:
 * in both cases nothing has been written. OSTRIVANE_STREAM_ERROR_THREADS
 * when a thread could not be started: every result has still been
 * computed, the missing part on the calling thread.
 */
OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_estimate_grouped(const float *input,
                                                                             const int *group, int count,
                                                                             int groups, int sharpen,
                                                                             float *output, int threads);

/*
 * ostrivane_stream_same_state - whether two streams stand in the same
 * formula state, whatever their sample counts: 1 when they have the same
 * sharpen and, bit for bit (NaN payloads included), the same value in every
 * field the saved state holds besides the count (the previous sample, its
 * high-pass output and result, the filtered history, the correlations and
 * the smoothed powers); 0 when anything of that differs; -1 when a or b is
 * NULL. Given the same samples from then on, two streams for which it
 * returns 1 give the same results: a stream started late and warmed up on
 * the samples before a point can so be checked against the stream that
 * took the whole series to that point. Only reads the streams, computes
 * nothing in floating point and allocates nothing; a and b may be the same
 * stream.
 *
 * Added in 1.2.0, under the version node OSTRIVANE_STREAM_1.1.
 */
OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_same_state(const OstrivaneStream *a,
                                                                          const OstrivaneStream *b);

/*
 * ostrivane_stream_error_text - a sentence, in English, that explains an
 * error code of ostrivane_stream_load; "unknown error" for other values.
 * The string is static: never free it.
 */
OSTRIVANE_STREAM_API const char *OSTRIVANE_STREAM_CALL ostrivane_stream_error_text(int error);

#ifdef __cplusplus
}
#endif

#endif /* OSTRIVANE_STREAM_H */

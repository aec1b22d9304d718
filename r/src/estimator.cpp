// The resumable estimator: an external pointer to the library's stream.
// R serialises an external pointer without its address, but with the object
// it protects; that object is the stream's saved state, rewritten after
// every change, so saveRDS() carries the current state and the first use
// after readRDS() loads the stream from it.
#include <climits>
#include <cstring>

#include "ostrivane_stream.h"
#include "samples.h"

using namespace ostrivane_r;

namespace {

void Finalise(SEXP handle) {
    ostrivane_stream_free(static_cast<OstrivaneStream *>(R_ExternalPtrAddr(handle)));
    R_ClearExternalPtr(handle);
}

void Save(OstrivaneStream *stream, SEXP handle) {
    SEXP saved = R_ExternalPtrProtected(handle);
    (void)ostrivane_stream_save(stream, RAW(saved), static_cast<size_t>(XLENGTH(saved)));
}

SEXP Wrap(OstrivaneStream *stream) {
    if (!stream) Rf_error("cannot allocate the estimator");
    const size_t size = ostrivane_stream_save(stream, nullptr, 0);
    SEXP saved = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(size)));
    SEXP handle = PROTECT(R_MakeExternalPtr(stream, R_NilValue, saved));
    R_RegisterCFinalizerEx(handle, Finalise, TRUE);
    Save(stream, handle);
    UNPROTECT(2);
    return handle;
}

// The stream behind a handle, loaded from its saved state when the handle
// has none (it came back from serialisation).
OstrivaneStream *StreamOf(SEXP handle) {
    if (TYPEOF(handle) != EXTPTRSXP || TYPEOF(R_ExternalPtrProtected(handle)) != RAWSXP)
        Rf_error("not an ostrivane estimator");
    auto *stream = static_cast<OstrivaneStream *>(R_ExternalPtrAddr(handle));
    if (stream) return stream;
    SEXP saved = R_ExternalPtrProtected(handle);
    int error = OSTRIVANE_STREAM_OK;
    stream = ostrivane_stream_load(RAW(saved), static_cast<size_t>(XLENGTH(saved)), &error);
    if (!stream) Rf_error("cannot load the estimator state: %s", ostrivane_stream_error_text(error));
    R_SetExternalPtrAddr(handle, stream);
    R_RegisterCFinalizerEx(handle, Finalise, TRUE);
    return stream;
}

// Pushes count floats, in calls of at most INT_MAX samples.
void PushAll(OstrivaneStream *stream, float *samples, R_xlen_t count) {
    while (count > 0) {
        const int part = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        ostrivane_stream_push_many(stream, samples, part, samples);
        samples += part;
        count -= part;
    }
}

SEXP Feed(SEXP handle, SEXP x, SEXP skip_arg, SEXP no_estimate_arg, bool keep) {
    OstrivaneStream *stream = StreamOf(handle);
    const double no_estimate = NoEstimateArgument(no_estimate_arg);
    const bool skip = Rf_asLogical(skip_arg) == TRUE;
    const R_xlen_t count = XLENGTH(x);
    float *samples = Scratch<float>(count);
    unsigned char *taken = skip ? Scratch<unsigned char>(count) : nullptr;
    Fault fault;
    const R_xlen_t kept = ConvertSamples(x, nullptr, 0, count, skip, samples, taken, &fault);
    // A refused sample leaves the estimator as it was.
    if (kept < 0) return FaultObject(fault, 0);

    if (keep) {
        PushAll(stream, samples, kept);
        Save(stream, handle);
    } else if (kept == 1) {
        samples[0] = ostrivane_stream_peek(stream, samples[0]);
    } else if (kept > 1) {
        OstrivaneStream *trial = ostrivane_stream_copy(stream);
        if (!trial) Rf_error("cannot allocate the estimator");
        PushAll(trial, samples, kept);
        ostrivane_stream_free(trial);
    }
    SEXP result = PROTECT(Rf_allocVector(REALSXP, count));
    StoreResults(samples, count, taken, no_estimate, REAL(result), nullptr);
    UNPROTECT(1);
    return result;
}

}  // namespace

extern "C" SEXP ostrivane_r_estimator_new(SEXP sharpen) {
    return Wrap(ostrivane_stream_new(SharpenArgument(sharpen)));
}

extern "C" SEXP ostrivane_r_estimator_update(SEXP handle, SEXP x, SEXP skip, SEXP no_estimate) {
    return Feed(handle, x, skip, no_estimate, true);
}

extern "C" SEXP ostrivane_r_estimator_peek(SEXP handle, SEXP x, SEXP skip, SEXP no_estimate) {
    return Feed(handle, x, skip, no_estimate, false);
}

extern "C" SEXP ostrivane_r_estimator_count(SEXP handle) {
    return Rf_ScalarReal(static_cast<double>(ostrivane_stream_count(StreamOf(handle))));
}

extern "C" SEXP ostrivane_r_estimator_sharpen(SEXP handle) {
    return Rf_ScalarLogical(ostrivane_stream_sharpen(StreamOf(handle)) == 1);
}

extern "C" SEXP ostrivane_r_estimator_copy(SEXP handle) {
    return Wrap(ostrivane_stream_copy(StreamOf(handle)));
}

extern "C" SEXP ostrivane_r_estimator_save(SEXP handle) {
    StreamOf(handle);  // refuses what is not an estimator, or a damaged one
    return Rf_duplicate(R_ExternalPtrProtected(handle));
}

// The library's error code when the bytes are not a saved state: R raises
// the condition, with the library's sentence.
extern "C" SEXP ostrivane_r_estimator_load(SEXP bytes) {
    if (TYPEOF(bytes) != RAWSXP) Rf_error("the saved state must be a raw vector");
    int error = OSTRIVANE_STREAM_OK;
    OstrivaneStream *stream = ostrivane_stream_load(RAW(bytes), static_cast<size_t>(XLENGTH(bytes)), &error);
    if (!stream) return Rf_ScalarInteger(error);
    return Wrap(stream);
}

extern "C" SEXP ostrivane_r_error_text(SEXP code) {
    return Rf_mkString(ostrivane_stream_error_text(Rf_asInteger(code)));
}

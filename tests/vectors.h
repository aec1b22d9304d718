// The conformance vector file: cases of {label, sharpen, input series,
// expected results}. The x86-64 Linux build writes it, the Windows and ARM
// test hosts read it, so every build is held to the same bits without
// regenerating the other's inputs (series built with sin may differ in the
// last bit between C runtimes).
//
// Layout, little-endian:
//   "OSTRIVEC"                       8 bytes
//   uint32 format version (1), uint32 number of cases
//   per case: uint32 label length, label bytes, int32 sharpen,
//             uint32 sample count n, float input[n], float expected[n]
#ifndef OSTRIVANE_TESTS_VECTORS_H
#define OSTRIVANE_TESTS_VECTORS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vectors {

struct Case {
    std::string label;
    std::int32_t sharpen = 0;
    std::vector<float> input;
    std::vector<float> expected;
};

constexpr char Magic[8] = {'O', 'S', 'T', 'R', 'I', 'V', 'E', 'C'};
constexpr std::uint32_t FormatVersion = 1;
// Far above anything the writer produces; guards the reader's allocations
// against a damaged count.
constexpr std::uint32_t MaxSamplesPerCase = 1u << 24;
constexpr std::uint32_t MaxLabelLength = 256;

namespace detail {

inline bool LittleEndianHost() {
    const std::uint32_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

class Reader {
public:
    Reader(std::FILE *file, std::string &error) : file_(file), error_(error) {}
    bool Bytes(void *to, std::size_t size, const std::string &what) {
        if (size != 0 && std::fread(to, 1, size, file_) != size) {
            error_ = "truncated at byte " + std::to_string(offset_) + " while reading " + what;
            return false;
        }
        offset_ += size;
        return true;
    }
    template <typename T>
    bool Value(T &to, const std::string &what) {
        return Bytes(&to, sizeof to, what);
    }
    std::size_t Offset() const { return offset_; }

    // What every file here begins with: the signature of its kind, the
    // format version, and the number of entries that follow.
    bool Header(const char (&magic)[8], const std::string &kind, std::uint32_t formatVersion,
                std::uint32_t &count, const std::string &countName) {
        char signature[8];
        std::uint32_t version = 0;
        if (!Bytes(signature, sizeof signature, "the file signature")) return false;
        if (std::memcmp(signature, magic, sizeof signature) != 0) {
            error_ = "not a " + kind + " (bad signature)";
            return false;
        }
        if (!Value(version, "the format version")) return false;
        if (version != formatVersion) {
            error_ = "format version " + std::to_string(version) + ", expected " +
                     std::to_string(formatVersion);
            return false;
        }
        return Value(count, countName);
    }

    // Whether the file ends after its last entry, as it must.
    bool AtEnd(const std::string &entry) {
        if (std::fgetc(file_) == EOF) return true;
        error_ = "unexpected data after the last " + entry + " at byte " + std::to_string(offset_);
        return false;
    }

private:
    std::FILE *file_;
    std::string &error_;
    std::size_t offset_ = 0;
};

}  // namespace detail

// Writes every case; on failure returns false and says why in `error`.
inline bool Write(const std::string &path, const std::vector<Case> &cases, std::string &error) {
    if (!detail::LittleEndianHost()) {
        error = "the vector file is little-endian and this host is not";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot open for writing";
        return false;
    }
    bool ok = std::fwrite(Magic, 1, sizeof Magic, file) == sizeof Magic;
    const auto put = [&](const void *data, std::size_t size) {
        ok = ok && (size == 0 || std::fwrite(data, 1, size, file) == size);
    };
    const std::uint32_t caseCount = static_cast<std::uint32_t>(cases.size());
    put(&FormatVersion, sizeof FormatVersion);
    put(&caseCount, sizeof caseCount);
    for (const Case &c : cases) {
        const auto labelLength = static_cast<std::uint32_t>(c.label.size());
        const auto count = static_cast<std::uint32_t>(c.input.size());
        put(&labelLength, sizeof labelLength);
        put(c.label.data(), c.label.size());
        put(&c.sharpen, sizeof c.sharpen);
        put(&count, sizeof count);
        put(c.input.data(), c.input.size() * sizeof(float));
        put(c.expected.data(), c.expected.size() * sizeof(float));
    }
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) error = path + ": write failed";
    return ok;
}

// Reads the whole file or nothing: on failure `cases` is left empty and
// `error` names the file, the byte offset, the case and the field.
inline bool Read(const std::string &path, std::vector<Case> &cases, std::string &error) {
    cases.clear();
    if (!detail::LittleEndianHost()) {
        error = "the vector file is little-endian and this host is not";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open (the Linux build writes it; build that first)";
        return false;
    }
    std::string why;
    detail::Reader reader(file, why);
    std::vector<Case> read;
    std::uint32_t caseCount = 0;
    bool ok = reader.Header(Magic, "vector file", FormatVersion, caseCount, "the number of cases");
    for (std::uint32_t index = 0; ok && index < caseCount; ++index) {
        const std::string where = "case " + std::to_string(index + 1) + ": ";
        Case c;
        std::uint32_t labelLength = 0, count = 0;
        ok = reader.Value(labelLength, where + "label length");
        if (ok && labelLength > MaxLabelLength) {
            why = where + "label length " + std::to_string(labelLength) + " is implausible";
            ok = false;
        }
        if (ok) c.label.resize(labelLength);
        ok = ok && reader.Bytes(&c.label[0], labelLength, where + "label");
        const std::string named = ok ? where + "'" + c.label + "' " : where;
        ok = ok && reader.Value(c.sharpen, named + "sharpen");
        ok = ok && reader.Value(count, named + "sample count");
        if (ok && count > MaxSamplesPerCase) {
            why = named + "sample count " + std::to_string(count) + " is implausible";
            ok = false;
        }
        if (ok) {
            c.input.resize(count);
            c.expected.resize(count);
        }
        ok = ok && reader.Bytes(c.input.data(), count * sizeof(float), named + "input samples");
        ok = ok && reader.Bytes(c.expected.data(), count * sizeof(float), named + "expected results");
        if (ok) read.push_back(std::move(c));
    }
    ok = ok && reader.AtEnd("case");
    std::fclose(file);
    if (!ok) {
        error = path + ": " + why;
        return false;
    }
    cases = std::move(read);
    return true;
}

// The bits of a result, and the comparison and report every host makes of a
// case's results against the expected ones.
inline std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Prints how many results of the case differ and the first that does.
inline void ReportDifference(const Case &c, const std::vector<float> &actual) {
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (Bits(actual[i]) != Bits(c.expected[i]) && differing++ == 0) first = i;
    }
    std::printf("  '%s' (sharpen %d, %zu samples): %zu results differ; first at sample %zu: "
                "expected %.9g (%08x), got %.9g (%08x)\n",
                c.label.c_str(), static_cast<int>(c.sharpen), actual.size(), differing, first + 1,
                static_cast<double>(c.expected[first]), static_cast<unsigned>(Bits(c.expected[first])),
                static_cast<double>(actual[first]), static_cast<unsigned>(Bits(actual[first])));
}

}  // namespace vectors

#endif

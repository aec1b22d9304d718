#include "reading/header_rule.h"

#include <string_view>

#include "reading/number_parsing.h"
#include "reading/text.h"

namespace cli {

namespace {

CellKind KindWithEitherMark(std::string_view text) {
    CellKind kind = ParseCell(text, '.').kind;
    return kind != CellKind::NotANumber ? kind : ParseCell(text, ',').kind;
}

// The value of a cell of exactly four ASCII digits, as a year is written,
// or -1.
int FourDigits(std::string_view cell) {
    const std::string_view digits = TrimBlanks(cell);
    if (digits.size() != 4) return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Text above a number, or above a missing value only.
HeaderEvidence TextAboveNumbers(const Record &first, const Record *second) {
    HeaderEvidence evidence = HeaderEvidence::None;
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        if (KindWithEitherMark(first.fields[i].content) != CellKind::NotANumber) continue;
        if (second == nullptr) return HeaderEvidence::NumberBelow;
        if (i >= second->fields.size()) continue;
        CellKind below = KindWithEitherMark(second->fields[i].content);
        if (below == CellKind::Missing) {
            evidence = HeaderEvidence::MissingBelow;
        } else if (below != CellKind::NotANumber) {
            return HeaderEvidence::NumberBelow;
        }
    }
    return evidence;
}

// The year-names case of header_rule.h, for a first row the rule of text
// above numbers calls data.
HeaderEvidence YearNamesEvidence(const Record &first, const Record *second) {
    bool haveText = false;
    int years = 0, lastYear = 0;
    for (const Field &field : first.fields) {
        const CellKind kind = KindWithEitherMark(field.content);
        if (kind == CellKind::NotANumber) {
            haveText = true;
            continue;
        }
        // An empty name, as every line ending in a delimiter gives the
        // last column, neither names a year nor is one.
        if (kind == CellKind::Missing) continue;
        const int year = FourDigits(field.content);
        if (year < 0 || (years > 0 && year != lastYear + 1)) return HeaderEvidence::None;
        lastYear = year;
        ++years;
    }
    if (!haveText || years < 2) return HeaderEvidence::None;
    if (second == nullptr) return HeaderEvidence::YearNames;
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        const CellKind kind = KindWithEitherMark(first.fields[i].content);
        if (kind == CellKind::NotANumber || kind == CellKind::Missing) continue;
        if (i >= second->fields.size() || FourDigits(second->fields[i].content) < 0) {
            return HeaderEvidence::YearNames;
        }
    }
    return HeaderEvidence::Ambiguous;
}

}  // namespace

HeaderEvidence FirstRowEvidence(const Record &first, const Record *second) {
    const HeaderEvidence evidence = TextAboveNumbers(first, second);
    return evidence == HeaderEvidence::None ? YearNamesEvidence(first, second) : evidence;
}

bool HoldsNumber(std::string_view cell) {
    CellKind kind = KindWithEitherMark(cell);
    return kind != CellKind::NotANumber && kind != CellKind::Missing;
}

HeaderEvidence HeaderEvidenceFor(HeaderMode mode, const Record &first, const Record *second) {
    switch (mode) {
    case HeaderMode::Yes: return HeaderEvidence::NumberBelow;
    case HeaderMode::No: return HeaderEvidence::None;
    case HeaderMode::Auto: break;
    }
    return FirstRowEvidence(first, second);
}

}  // namespace cli

/*
 * Compares the first two rows column by column, reading each cell with a decimal point and then
 * with a decimal comma. Text above a number settles the matter at once, while text above a missing
 * value is only remembered, as a later column may still give the stronger evidence.
 */
#include "header_rule.h"

#include "number_parsing.h"

namespace cli {

namespace {

CellKind KindWithEitherMark(std::string_view text) {
    CellKind kind = ParseCell(text, '.').kind;
    return kind != CellKind::NotANumber ? kind : ParseCell(text, ',').kind;
}

}  // namespace

HeaderEvidence FirstRowEvidence(const Record &first, const Record *second) {
    HeaderEvidence evidence = HeaderEvidence::None;
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        if (KindWithEitherMark(first.fields[i].content) != CellKind::NotANumber) continue;
        if (second == nullptr) return HeaderEvidence::NumberBelow;
        // A column that the shorter second row lacks says nothing either way.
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

bool HoldsNumber(std::string_view cell) {
    CellKind kind = KindWithEitherMark(cell);
    return kind != CellKind::NotANumber && kind != CellKind::Missing;
}

}  // namespace cli

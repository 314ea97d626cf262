// Money texts: the parts of a money text as the lexer and `to money!` read
// it, and a money text written into a cell (the number scanners' companion
// for money!).
#pragma once
#include <cstdint>

#include "datatypes/money.h"
#include "kernel/cell.h"

namespace zel {
namespace lexer {

// The parts of a money text, as money::from_text takes them.
using money::MoneyText;
// Splits a money text: an optional sign, an optional three-letter code that
// "$" must follow, "$" (optional without a code unless lexer_form), then
// digits with single apostrophes between them and an optional point with
// digits on both sides (lexer_form also takes a comma for the point).
bool split_money(const uint8_t* text, uint32_t start, uint32_t length, uint32_t unit, bool lexer_form,
                 MoneyText* out);
// A money text written into the cell as a money!.
void scan_money(const uint8_t* text, uint32_t start, uint32_t length, uint32_t unit, Cell* out, int32_t* error);

}  // namespace lexer
}  // namespace zel

/*
 * Reads the five leading fields of a GEN line, finds once per decimal count the least digits that
 * reach a threshold, reads fields the fast scanners refuse, and, after a line has failed, walks it
 * again to word its first fault.
 */
#include "gen_line.h"

const char* read_gen_head(std::string_view line, gen_head& h) {
  field_cursor c(line);
  if (!(c.next(h.snp_id) && c.next(h.rs_id) && c.next(h.position_text) && c.next(h.allele_a) &&
        c.next(h.allele_b)))
    return "fewer than 5 fields";
  if (!parse_int32(h.position_text, h.position)) return "position is not a 32-bit integer";
  h.rest = c.rest;
  return nullptr;
}

// nan_ holds only for a NaN threshold, the one value unequal to itself.
threshold_test::threshold_test(double t) : t_(t), nan_(t != t) {
  for (unsigned d = 0; d <= kShortDecimalDigits; ++d) {
    // Least m below 10^15 with m / 10^d >= t; kNever when there is none.
    uint64_t lo = 0, hi = kLimit;
    while (lo < hi) {
      uint64_t mid = lo + (hi - lo) / 2;
      if (short_decimal_value(mid, d, false) >= t)
        hi = mid;
      else
        lo = mid + 1;
    }
    // lo reaching kLimit means no m below 10^15 reaches t; kNever, UINT64_MAX, is never met by any
    // m.
    least_[d] = lo == kLimit ? kNever : lo;
  }
}

// Any other number: a sign or exponent, or more than 15 digits.
const char* probability_reader::next_general(const char* p, const char* end, probability& v) {
  const char* q = p;
  while (q < end && !is_space(*q)) ++q;
  if (!parse_double(std::string_view(p, static_cast<size_t>(q - p)), v.v)) return nullptr;
  // -1 decimals makes reached() compare v.v as a double.
  v.decimals = -1;
  v.negative = false;
  return q;
}

std::string strict_line_fault(std::string_view line, uint64_t samples) {
  gen_head h;
  if (const char* reason = read_gen_head(line, h)) return reason;
  const uint64_t expected = 5 + 3 * samples;
  uint64_t fields = 5;
  field_cursor c(h.rest);
  std::string_view f;
  while (c.next(f)) ++fields;
  if (fields != expected) return field_count_reason(fields, expected);
  c = field_cursor(h.rest);
  double v;
  // Fields count from 1, so the first probability field is the sixth.
  for (uint64_t k = 6; c.next(f); ++k)
    if (!parse_double(f, v)) return "field " + int_text(static_cast<long long>(k)) + " is not a number";
  // Reached only when the head, field count and every number passed.
  return "cannot be read";
}

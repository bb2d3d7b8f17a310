// The shop readers' text helpers: shop HTML as plain text with line
// breaks, a price written as decimal text in whole cents, and the resource
// type a shop's words name. Pure; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lf {

// Every tag ("<" up to the next ">") removed, "<br ...>" (any case, any tag
// beginning so) and "</p>" (any case, exactly) each becoming one line
// feed; then "&lt;", "&gt;", "&quot;", "&#39;", "&nbsp;" (a plain space) and
// "&amp;" decoded, in this order, each over the whole text; then white
// space trimmed from both ends. A "<" with no ">" after it stays. Linear in
// the input.
std::string html_to_text(std::string_view html);

// "12" 1200, "12.5" 1250, "12.999" 1299 (two fraction digits read, the rest
// not looked at), "+3.10" 310, white space around allowed; none for a
// negative amount, an empty whole part, any character but digits in the
// whole part or in the first two fraction places, and an amount beyond the
// signed 64-bit range of cents.
std::optional<int64_t> price_to_cents(std::string_view text);

// Whether `a` and `b` are equal when ASCII letters are compared without case.
bool same_ascii_caseless(std::string_view a, std::string_view b);

// The first of RESOURCE_TYPES, as the list writes it, that one of `words`
// equals ignoring the case of ASCII letters (each type tried against every
// word before the next type); none when no word names one.
std::optional<std::string> resource_type_in(const std::vector<std::string>& words);

}  // namespace lf

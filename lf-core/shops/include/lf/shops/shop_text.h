// The shop readers' two text helpers: shop HTML as plain text with line
// breaks, and a price written as decimal text in whole cents. Pure; any
// thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace lf

// A gateway that repeats the API key in what it says: an export whose every
// sender meets an answer holding the key (the store page's listing, a
// product's listing, a file's verdict, a review's refusal, a question's
// report), and the scripts that make the fake gateway answer so. Whatever
// the run prints, logs, sends as events or writes must hold the key nowhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fake_gateway/fake_gateway.h"

namespace lf::test {

// One ZIP part, "echo-part-1.zip": a store with a page, the products r3
// (whose cover is refused), r1 (with a review and a question) and r2
// (whose listing is refused).
void write_key_echo_export(const std::filesystem::path& folder);

// Scripts one echoing answer for each of the senders above.
void script_key_echoes(fake::FakeGateway& gateway, const std::string& key);

// The failure lines the run keeps, with the key redacted.
std::vector<std::string> key_echo_failures();

// Every file under `folder`, as "path: text" of those that hold `needle`.
std::vector<std::string> files_holding(const std::filesystem::path& folder, const std::string& needle);

}  // namespace lf::test

// The headless input: lines of any bytes, read as calls, their arguments read by every kind of
// argument reader. Every answer text must stay valid JSON.
#include <cstdint>
#include <cstring>

#include "app/args.hpp"
#include "fuzz_check.hpp"
#include "headless/line_reader.hpp"
#include "records/catalog_records.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

namespace {

// A refused argument is a normal outcome here; only its error text is examined.
template <class T>
void check(const Result<T>& r) {
  if (!r) fuzz::check_text(r.error());
}

// Builds the call as a parsed line would give it, then puts each key through each reader whatever
// type it expects, so mismatched and absent values are reached too.
void read_arguments(const shell::CallLine& line) {
  shell::Invoke call;
  call.cmd = line.cmd;
  call.payload.value = line.args;
  for (const char* key : {"userId", "searchId", "releaseId", "knownListingIds", "usernames", "resumeSearchId",
                          "favorite", "nextPage"}) {
    check(args::text(call, key));
    check(args::optional_text(call, key));
    check(args::boolean(call, key));
    check(args::i64(call, key));
    check(args::i64_list(call, key));
    check(args::text_list(call, key));
  }
  auto filters = args::record(call, "filters", records::read_search_filters);
  check(filters);
  // Filters that were accepted are written out again, so their texts go through the writer as
  // well.
  if (filters) fuzz::check_text(records::write_search_filters_json(*filters));
  // The first bad candidate ends the reading with its error, through TOVENAL_TRY, so no partial
  // list is returned.
  check(args::record(call, "candidates", [](const json& v) -> Result<std::vector<records::SavedSellerCandidate>> {
    if (!v.is_array()) return fail(records::invalid_type(v, "a sequence"));
    std::vector<records::SavedSellerCandidate> out;
    for (const auto& e : v) {
      TOVENAL_TRY(c, records::read_saved_seller_candidate(e));
      out.push_back(std::move(c));
    }
    return out;
  }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  // Feeds the input like a file: each call copies at most what is left and moves on, and returns 0
  // once the data is used up, which lets the loop below reach end.
  shell::LineReader reader(
      [&](char* buf, size_t n) -> long {
        size_t k = std::min(n, size - at);
        std::memcpy(buf, data + at, k);
        at += k;
        return static_cast<long>(k);
      },
      4096);
  std::string text;
  for (auto s = reader.next(text); s != shell::LineReader::Status::end; s = reader.next(text)) {
    // An overlong line is skipped and reading goes on, so the lines after it are still tried.
    if (s == shell::LineReader::Status::too_long) continue;
    auto call = shell::read_call_line(text);
    if (!call) {
      fuzz::check_text(call.error());
      continue;
    }
    // The id is kept as JSON text, so it must parse by itself.
    if (!records::parse_json(call->id_text)) fuzz::broken("the id does not read back", call->id_text);
    fuzz::check_text(call->cmd);
    read_arguments(*call);
  }
  return 0;
}

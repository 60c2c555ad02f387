/*
 * Turns a JSON manifest into an UpdaterManifest through parser events, and picks the installer's
 * address from the result. The parser calls ManifestReader for each key, value and bracket: key()
 * chooses a slot, the next scalar or open() consumes it, and close() leaves the level. A handler
 * that returns false stops the parse, and the first error recorded becomes the failure's message.
 */
#include "updates/manifest.hpp"

#include <array>
#include <vector>

#include "net/url.hpp"
#include "records/json.hpp"
#include "records/text.hpp"
#include "updates/settings.hpp"

namespace tovenal_desktop_lib::updates {
namespace {

// The order matters twice: it is the order of a manifest written as an array, and index i stands
// for the Slot with value i + 1. "required" has index 3 and Slot::Required is 4, so a change here
// needs the same change in the enum.
constexpr std::array<std::string_view, 7> kManifestKeys = {"version",         "notes",         "pub_date", "required",
                                                           "minimum_version", "download_path", "platforms"};

// Reads the document as it is parsed, keeping only the declared fields: a body the size of the
// cap costs about its own size, whatever its shape (a tree of it would cost many times more).
// Undeclared values are skipped unread.
struct ManifestReader {
  enum class Slot { Skip, Version, Notes, PubDate, Required, Minimum, DownloadPath, Platforms, Url, Signature };
  enum class Kind { Top, Platforms, Platform };
  struct Frame {
    Kind kind;
    bool array = false;
    size_t count = 0;   // elements or keys so far
    unsigned seen = 0;  // declared keys met, by bit
    Slot pending = Slot::Skip;
    // In a Platforms frame, the entry of the latest key; in a Platform frame, the entry being
    // filled. std::map keeps its nodes in place, so the pointer stays good while more platforms
    // are added.
    UpdaterManifestPlatform* platform = nullptr;
  };

  UpdaterManifest m;
  std::vector<Frame> stack;  // the declared levels only, so at most three
  size_t skip_depth = 0;     // levels open inside a skipped value
  std::string error;

  // Keeps the first reason only and returns false, which ends the parse when a handler passes it
  // on.
  bool refuse(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }

  // Where the value that starts now goes.
  Slot slot() {
    if (stack.empty()) return Slot::Skip;
    Frame& f = stack.back();
    if (!f.array) return f.pending;
    size_t i = f.count++;
    if (f.kind == Kind::Top) return i < kManifestKeys.size() ? static_cast<Slot>(i + 1) : Slot::Skip;
    if (f.kind == Kind::Platform) return i == 0 ? Slot::Url : Slot::Skip;
    return Slot::Skip;
  }

  // Null for the slots that hold no text; scalar() deals with Skip, Required and Platforms before
  // it dereferences the result.
  std::optional<std::string>* text_slot(Slot s) {
    switch (s) {
      case Slot::Version: return &m.version;
      case Slot::Notes: return &m.notes;
      case Slot::PubDate: return &m.pub_date;
      case Slot::Minimum: return &m.minimum_version;
      case Slot::DownloadPath: return &m.download_path;
      case Slot::Url: return &stack.back().platform->url;
      case Slot::Signature: return &stack.back().platform->signature;
      default: return nullptr;
    }
  }

  // A scalar; `v` describes it for an error, and is built only then.
  template <class Describe>
  bool scalar(std::string* text, std::optional<bool> flag, bool is_null, Describe describe) {
    // Returns before slot() is called, so values nested in a skipped one do not count as elements
    // of the array around it.
    if (skip_depth > 0) return true;
    if (stack.empty()) return refuse(records::invalid_type(describe(), "struct UpdaterManifest"));
    // Each platform must be an object or an array; even null is refused here, while null for
    // "platforms" itself leaves the field absent.
    if (stack.back().kind == Kind::Platforms)
      return refuse(records::invalid_type(describe(), "struct UpdaterManifestPlatform"));
    Slot s = slot();
    if (s == Slot::Skip) return true;
    if (s == Slot::Signature) {  // the updater's, not ours: anything else than a text is no signature
      if (text) *text_slot(s) = std::move(*text);
      return true;
    }
    if (s == Slot::Platforms) {
      if (is_null) return true;
      return refuse(records::invalid_type(describe(), "a map"));
    }
    if (s == Slot::Required) {
      if (flag) m.required = *flag;
      else if (!is_null) return refuse(records::invalid_type(describe(), "a boolean"));
      return true;
    }
    // Only text fields are left here. Null leaves the field absent, as if its key were not there.
    if (text) *text_slot(s) = std::move(*text);
    else if (!is_null) return refuse(records::invalid_type(describe(), "a string"));
    return true;
  }

  bool null() { return scalar(nullptr, std::nullopt, true, [] { return json(nullptr); }); }
  bool boolean(bool b) { return scalar(nullptr, b, false, [&] { return json(b); }); }
  bool number_integer(json::number_integer_t n) { return scalar(nullptr, std::nullopt, false, [&] { return json(n); }); }
  bool number_unsigned(json::number_unsigned_t n) {
    return scalar(nullptr, std::nullopt, false, [&] { return json(n); });
  }
  bool number_float(json::number_float_t d, const std::string&) {
    return scalar(nullptr, std::nullopt, false, [&] { return json(d); });
  }
  // Only a refusal describes the text, and it comes before the text is taken.
  bool string(std::string& t) { return scalar(&t, std::nullopt, false, [&] { return json(t); }); }
  bool binary(json::binary_t&) { return refuse("binary values are not JSON"); }

  bool open(bool array) {
    // Inside a skipped value only the depth is counted. For {"x": [[1]]} it goes 1, 2, 1, 0, and
    // the frame stack is untouched throughout.
    if (skip_depth > 0) {
      ++skip_depth;
      return true;
    }
    if (stack.empty()) {
      stack.push_back({Kind::Top, array});
      return true;
    }
    Frame& f = stack.back();
    bool into_platforms = f.kind == Kind::Platforms;
    Slot s = slot();
    if (into_platforms) {
      // The new frame takes over the entry that key() has just created, so "url" and "signature"
      // land in the right platform.
      stack.push_back({Kind::Platform, array, 0, 0, Slot::Skip, f.platform});
      return true;
    }
    if (s == Slot::Platforms) {
      if (array) return refuse(records::invalid_type(json::array(), "a map"));
      m.platforms.emplace();
      stack.push_back({Kind::Platforms, false});
      return true;
    }
    // Text and boolean fields cannot hold a container; an undeclared value or a signature of that
    // shape is skipped instead.
    if (s != Slot::Skip && s != Slot::Signature) {
      json shape = array ? json::array() : json::object();
      return refuse(records::invalid_type(shape, s == Slot::Required ? "a boolean" : "a string"));
    }
    skip_depth = 1;
    return true;
  }
  bool close() {
    if (skip_depth > 0) {
      --skip_depth;
      return true;
    }
    Frame f = stack.back();
    stack.pop_back();
    // An array form must have exactly the expected number of elements: seven at the top, and one,
    // the url, for a platform. Objects may leave out any key.
    if (f.array && f.kind == Kind::Top && f.count != kManifestKeys.size())
      return refuse(records::invalid_length(f.count, "struct UpdaterManifest"));
    if (f.array && f.kind == Kind::Platform && f.count != 1)
      return refuse(records::invalid_length(f.count, "struct UpdaterManifestPlatform"));
    return true;
  }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (skip_depth > 0) return true;
    Frame& f = stack.back();
    // Cleared for each key, or an undeclared key would send its value to the previous key's slot.
    f.pending = Slot::Skip;
    if (f.kind == Kind::Platforms) {
      // Checked before the insertion, so at most kMaxManifestPlatforms entries are ever held.
      if (m.platforms->size() >= kMaxManifestPlatforms)
        return refuse("more than " + std::to_string(kMaxManifestPlatforms) + " platforms");
      auto [it, added] = m.platforms->try_emplace(k);
      if (!added) return refuse("duplicate key `" + k + "`");
      f.platform = &it->second;
      return true;
    }
    // One past the last index means "not declared"; such keys set no bit and may repeat. In a
    // platform, "url" uses bit 0 and "signature" bit 1, so a second "url" finds 1u << 0 already
    // set and is refused.
    size_t bit = kManifestKeys.size();
    if (f.kind == Kind::Top) {
      for (size_t i = 0; i < kManifestKeys.size(); ++i)
        if (kManifestKeys[i] == k) bit = i;
      if (bit < kManifestKeys.size()) f.pending = static_cast<Slot>(bit + 1);
    } else if (k == "url") {
      bit = 0;
      f.pending = Slot::Url;
    } else if (k == "signature") {
      bit = 1;
      f.pending = Slot::Signature;
    }
    if (bit < kManifestKeys.size()) {
      if (f.seen & (1u << bit)) return refuse("duplicate field `" + k + "`");
      f.seen |= 1u << bit;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return refuse(e.what());
  }
};

}  // namespace

Result<UpdaterManifest> read_updater_manifest(std::string_view body) {
  ManifestReader reader;
  bool ok = false;
  try {
    ok = json::sax_parse(body.begin(), body.end(), &reader);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  if (!ok) return fail(reader.error.empty() ? std::string("invalid JSON") : reader.error);
  return std::move(reader.m);
}

// A platform entry without a url falls back to download_path, but a url that does not resolve
// gives no address at all: the fallback is chosen before the resolution.
std::optional<std::string> manifest_download_url(std::string_view manifest_url, const UpdaterManifest& m) {
  std::optional<std::string> candidate;
  if (m.platforms) {
    auto it = m.platforms->find(kUpdaterPlatform);
    if (it != m.platforms->end() && it->second.url) candidate = it->second.url;
  }
  if (!candidate) candidate = m.download_path;
  if (!candidate) return std::nullopt;
  auto resolved = net::resolve_url(manifest_url, records::trim_unicode_whitespace(*candidate));
  if (!resolved) return std::nullopt;
  return *resolved;
}

}  // namespace tovenal_desktop_lib::updates

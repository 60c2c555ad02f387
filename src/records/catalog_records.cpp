/*
 * Reads catalogue releases, candidates and saved listings from JSON through one generic reader.
 * Each record type has a RecordDef with its error names and a table of keys and members;
 * read_record walks that table for an object or an array, and read_field converts by the member's
 * type. The constness of the JSON runs through the templates: strings are moved out of a value the
 * reader owns and copied from a borrowed one. The list readers apply the same reader to each
 * element and stop at the first failure.
 */
#include "records/catalog_records.hpp"

#include <array>
#include <cmath>

namespace tovenal_desktop_lib::records {
namespace {

using OptI64 = std::optional<int64_t>;
using OptF64 = std::optional<double>;
using OptString = std::optional<std::string>;
using Strings = std::vector<std::string>;

// The kinds of member a record may have; another type needs an alternative here and a branch in
// read_field, whose last branch takes whatever is left as a string list.
template <class R>
using Member = std::variant<int64_t R::*, OptI64 R::*, OptF64 R::*, std::string R::*, OptString R::*,
                            bool R::*, Strings R::*>;

template <class R>
struct FieldDef {
  std::string_view key;
  Member<R> member;
};

// Left undefined, so reading a type without a specialization fails to compile.
template <class R>
struct RecordDef;

#define F(R, name) FieldDef<R>{#name, &R::name}
template <>
struct RecordDef<CatalogSellerRelease> {
  using R = CatalogSellerRelease;
  static constexpr std::string_view kName = "struct CatalogSellerRelease";
  static constexpr std::string_view kLength = "struct CatalogSellerRelease with 17 elements";
  // Row order is the array form's order. A new row needs the array size and the count in kLength
  // raised together, as that text is not derived from the table.
  static inline const std::array<FieldDef<R>, 17> kFields = {
      F(R, release_id), F(R, master_id),     F(R, title),           F(R, artist),   F(R, year),
      F(R, country),    F(R, thumb),         F(R, uri),             F(R, have),     F(R, want),
      F(R, rating),     F(R, version_count), F(R, has_youtube),     F(R, is_not_on_label),
      F(R, genres),     F(R, styles),        F(R, formats),
  };
};
template <>
struct RecordDef<HybridCatalogCandidate> {
  using R = HybridCatalogCandidate;
  static constexpr std::string_view kName = "struct HybridCatalogCandidate";
  static constexpr std::string_view kLength = "struct HybridCatalogCandidate with 8 elements";
  static inline const std::array<FieldDef<R>, 8> kFields = {
      F(R, release_id), F(R, master_id), F(R, title), F(R, artist),
      F(R, year),       F(R, country),   F(R, uri),   F(R, thumb),
  };
};
template <>
struct RecordDef<SavedSellerCandidate> {
  using R = SavedSellerCandidate;
  static constexpr std::string_view kName = "struct SavedSellerCandidate";
  static constexpr std::string_view kLength = "struct SavedSellerCandidate with 6 elements";
  static inline const std::array<FieldDef<R>, 6> kFields = {
      F(R, release_id), F(R, listing_id), F(R, price), F(R, condition), F(R, thumb), F(R, uri),
  };
};
#undef F

template <class T>
constexpr bool is_optional_v = false;
template <class T>
constexpr bool is_optional_v<std::optional<T>> = true;

template <class R>
bool is_required(const FieldDef<R>& def) {
  // R{}.*m stands inside decltype and is not evaluated; only the member's type decides. So
  // master_id may be absent, while title may not, though it has a default value.
  return std::visit([](auto m) { return !is_optional_v<std::remove_cvref_t<decltype(R{}.*m)>>; },
                    def.member);
}

// J is json when the reader owns the value (its strings are moved out) and const json when
// the value stays with the caller (they are copied).
template <class J>
Result<std::string> take_string(J& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  if constexpr (std::is_const_v<J>)
    return v.template get_ref<const std::string&>();
  else
    return std::move(v.template get_ref<std::string&>());
}

template <class J>
Result<Strings> take_strings(J& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  Strings out;
  out.reserve(v.size());
  // Elements take on v's constness, so this moves or copies as take_string does for a single text.
  for (auto& e : v) out.push_back(TOVENAL_TRY_VALUE(take_string(e)));
  return out;
}

// A rating or price that is not a finite number would pass or fail every range by accident.
OptF64 finite_or_none(OptF64 d) {
  if (d && !std::isfinite(*d)) return std::nullopt;
  return d;
}

template <class R, class J>
Result<void> read_field(R& record, const FieldDef<R>& def, J& v) {
  return std::visit(
      [&](auto member) -> Result<void> {
        using T = std::remove_cvref_t<decltype(record.*member)>;
        // The macro returns from this lambda, and the branches below pass that result on, so a
        // failed read leaves the member unchanged.
        auto store = [&](auto r) -> Result<void> {
          record.*member = TOVENAL_TRY_VALUE(std::move(r));
          return {};
        };
        if constexpr (std::is_same_v<T, int64_t>) {
          return store(read_i64(v));
        } else if constexpr (std::is_same_v<T, OptI64>) {
          return store(read_opt_i64(v));
        } else if constexpr (std::is_same_v<T, OptF64>) {
          record.*member = finite_or_none(TOVENAL_TRY_VALUE(read_opt_f64(v)));
          return {};
        } else if constexpr (std::is_same_v<T, bool>) {
          return store(read_bool(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return store(take_string(v));
        } else if constexpr (std::is_same_v<T, OptString>) {
          // Null is accepted for an optional text only; a plain text member goes straight to
          // take_string, which refuses null.
          if (v.is_null()) {
            record.*member = std::nullopt;
            return {};
          }
          return store(take_string(v));
        } else {
          return store(take_strings(v));
        }
      },
      def.member);
}

template <class R, class J>
Result<R> read_record(J& v) {
  using Def = RecordDef<R>;
  R record;
  if (v.is_object()) {
    // The object's members come in byte order of their keys, so of several bad values the one
    // under the smallest key is reported, and any bad value before an absent field.
    std::array<bool, Def::kFields.size()> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (size_t i = 0; i < Def::kFields.size(); ++i) {
        if (Def::kFields[i].key != it.key()) continue;
        if (auto r = read_field(record, Def::kFields[i], it.value()); !r)
          return std::move(r).take_error();
        seen[i] = true;
        break;
      }
    }
    // Absent optional fields pass: {"release_id":1,"listing_id":2} is a complete saved listing,
    // and without listing_id it fails here.
    for (size_t i = 0; i < Def::kFields.size(); ++i)
      if (!seen[i] && is_required(Def::kFields[i])) return fail(missing_field(Def::kFields[i].key));
    return record;
  }
  if (v.is_array()) {
    for (size_t i = 0; i < Def::kFields.size(); ++i) {
      // Unlike the object form, every position must be present, optional ones included. For a
      // saved listing, [1, 2] reads two fields and fails at i = 2 with length 2.
      if (i >= v.size()) return fail(invalid_length(v.size(), Def::kLength));
      if (auto r = read_field(record, Def::kFields[i], v[i]); !r) return std::move(r).take_error();
    }
    // Excess is noticed only after the declared values, so a bad value among them is reported
    // first.
    if (v.size() > Def::kFields.size()) return fail(invalid_length(v.size(), "fewer elements in array"));
    return record;
  }
  return fail(invalid_type(v, Def::kName));
}

}  // namespace

// v is the reader's own value and not const, so J is json and texts are moved out of it.
Result<CatalogSellerRelease> read_catalog_seller_release(json v) { return read_record<CatalogSellerRelease>(v); }

Result<HybridCatalogCandidate> read_hybrid_catalog_candidate(json v) {
  return read_record<HybridCatalogCandidate>(v);
}

Result<SavedSellerCandidate> read_saved_seller_candidate(const json& v) {
  return read_record<SavedSellerCandidate>(v);
}

Result<std::vector<SavedSellerCandidate>> read_saved_seller_candidates(const json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<SavedSellerCandidate> out;
  out.reserve(v.size());
  // The macro returns from the function itself here, so the records read so far are dropped with
  // out.
  for (const auto& item : v) out.push_back(TOVENAL_TRY_VALUE(read_record<SavedSellerCandidate>(item)));
  return out;
}

Result<std::vector<HybridCatalogCandidate>> collect_hybrid_candidates(const json& items) {
  if (!items.is_array()) return fail(invalid_type(items, "a sequence"));
  std::vector<HybridCatalogCandidate> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(TOVENAL_TRY_VALUE(read_record<HybridCatalogCandidate>(item)));
  return out;
}

Result<CatalogReleaseMap> collect_catalog_release_map_from_json(json::array_t items) {
  CatalogReleaseMap out;
  // An upper bound: items that share an id end in one entry.
  out.reserve(items.size());
  for (auto& item : items) {
    // The array came by value, so item's strings can be moved into the record.
    auto release = TOVENAL_TRY_VALUE(read_record<CatalogSellerRelease>(item));
    int64_t id = release.release_id;
    out.insert_or_assign(id, std::move(release));
  }
  return out;
}

}  // namespace tovenal_desktop_lib::records

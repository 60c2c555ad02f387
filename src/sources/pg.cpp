/*
 * Wraps libpq so that each call hands back either a value or an error sentence, with results held
 * by owning handles. A connection opened here can run a statement in one blocking step, or send it
 * first and collect the outcome later, whole or row by row. A sent statement has to be read to its
 * end before the same connection takes another. Values arrive in text format: a column is first
 * looked up and its type checked, and the resulting Column is then used to read each row. Arrays
 * are parsed from and written to PostgreSQL's brace literals.
 */
#include "sources/pg.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <locale.h>

#include "sources/pg_failure_text.hpp"

namespace tovenal_desktop_lib::sources::pg {
namespace {

// Type oids of the built-in types we read (fixed by PostgreSQL's catalogue).
constexpr Oid kBool = 16, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700,
              kFloat8 = 701, kNameArray = 1003, kBpcharArray = 1014, kTextArray = 1009, kVarcharArray = 1015,
              kBpchar = 1042, kVarchar = 1043, kNumeric = 1700;

// libpq's messages end with a line feed and indent their hints; one line reads better.
std::string one_line(const char* text) {
  // A break is only remembered here and written as one space before the next ordinary character.
  // So breaks at either end vanish and a run of them counts once: "no route\n\tIs it up?\n"
  // becomes "no route Is it up?". A null pointer gives an empty string.
  std::string out;
  bool space = false;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n' || *p == '\t' || *p == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += *p;
  }
  return out;
}

// Keeps the readers below from meeting text they cannot parse. A numeric column is admitted as a
// double, so digits beyond a double's precision are rounded away.
bool accepts(Kind kind, Oid t) {
  switch (kind) {
    case Kind::Text: return t == kText || t == kVarchar || t == kBpchar || t == kName;
    case Kind::Integer: return t == kInt2 || t == kInt4 || t == kInt8;
    case Kind::Double: return t == kFloat8 || t == kFloat4 || t == kNumeric;
    case Kind::Boolean: return t == kBool;
    case Kind::TextArray: return t == kTextArray || t == kVarcharArray || t == kBpcharArray || t == kNameArray;
  }
  return false;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Text: return "text";
    case Kind::Integer: return "an integer";
    case Kind::Double: return "a number";
    case Kind::Boolean: return "a boolean";
    case Kind::TextArray: return "a text array";
  }
  return "?";
}

std::string column_error(std::string_view name, std::string_view reason) {
  return "error retrieving column " + std::string(name) + ": " + std::string(reason);
}

// The array borrows the strings' own buffers, so `params` must stay alive and unchanged until
// libpq has taken the values. No entry is ever a null pointer, so a parameter cannot be an SQL
// null this way.
std::vector<const char*> c_params(const std::vector<std::string>& params) {
  std::vector<const char*> v;
  v.reserve(params.size());
  for (const auto& p : params) v.push_back(p.c_str());
  return v;
}

// A single-row result does not count as ok here, which is why next_row tests for that status
// first.
bool result_ok(const PGresult* r) {
  auto s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

}  // namespace

Result<Connection> connect(const std::string& conninfo) {
  char* err = nullptr;
  // Its error is only classified, never shown, and the classes are told by libpq's own words:
  // read in this thread's "C" messages, whatever language the window took from the desktop.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // uselocale changes the calling thread only and returns what was in force, which is put back
  // right after the parse. If the "C" locale could not be made, both switches are skipped.
  locale_t user_locale = c_locale ? uselocale(c_locale) : nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (user_locale) uselocale(user_locale);
  if (!opts) {
    // The message is copied into the sentence before libpq's buffer is freed.
    std::string text = parse_failure_text(err ? err : "out of memory");
    PQfreemem(err);
    return fail(text);
  }
  // The keyword and value pointers gathered below point into this array, so it must outlive the
  // connection attempt and the failure text.
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> own_opts(opts, PQconninfoFree);
  std::vector<const char*> keys, values;
  bool has_timeout = false;
  // Options the string does not mention have a null value here and are skipped, which leaves libpq
  // free to apply its own defaults to them.
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val) continue;
    // Query texts and parameters are UTF-8 whatever the string asks for.
    if (std::strcmp(o->keyword, "client_encoding") == 0) continue;
    if (std::strcmp(o->keyword, "connect_timeout") == 0) has_timeout = true;
    keys.push_back(o->keyword);
    values.push_back(o->val);
  }
  // Without a limit, an unreachable host could hold the caller for as long as the system's own
  // network timeout.
  if (!has_timeout) {
    keys.push_back("connect_timeout");
    values.push_back("20");
  }
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  // A fallback name applies only when no application name is given elsewhere.
  keys.push_back("fallback_application_name");
  values.push_back("tovenal");
  // libpq finds the end of both arrays by a null keyword.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // The final 0 stops libpq from expanding a database name as a connection string, since the
  // string has already been taken apart.
  Connection conn(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!conn) return fail("out of memory");
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    // What the connection held, the environment's defaults (a PGPASSWORD) included.
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> used(PQconninfo(conn.get()), PQconninfoFree);
    return fail(connection_failure_text(one_line(PQerrorMessage(conn.get())), used ? used.get() : opts));
  }
  // "options=-c client_encoding=..." in the string would still win at start-up.
  if (std::strcmp(pg_encoding_to_char(PQclientEncoding(conn.get())), "UTF8") != 0 &&
      PQsetClientEncoding(conn.get(), "UTF8") != 0)
    return fail("discogs_catalog no acepta la codificacion UTF8: " + one_line(PQerrorMessage(conn.get())));
  return conn;
}

// Picks the most specific text at hand: the server's detail, then its primary message, then the
// result's whole message, then the connection's. The severity field is present only in error
// results that carry fields. `res` may be null, as when a send fails before any result exists.
std::string error_cause(PGconn* conn, const PGresult* res) {
  if (res && PQresultErrorField(res, PG_DIAG_SEVERITY)) {
    const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
    if (detail && *detail) return detail;
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    if (primary && *primary) return primary;
  }
  if (res && *PQresultErrorMessage(res)) return one_line(PQresultErrorMessage(res));
  std::string text = one_line(PQerrorMessage(conn));
  return text.empty() ? "the server gave no result" : text;
}

// Blocks until the server has answered. The parameter types are left for the server to infer, and
// the last argument asks for text format, which the value readers rely on.
Result<ResultSet> exec(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
  auto values = c_params(params);
  ResultSet r(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0));
  if (!r || !result_ok(r.get())) return fail(error_cause(conn, r.get()));
  return r;
}

// Returns once the statement is queued, without waiting for its outcome. The results must then be
// read with receive or next_row.
Result<void> send(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
  auto values = c_params(params);
  if (!PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                         nullptr, 0))
    return fail(error_cause(conn, nullptr));
  return {};
}

// Reads until libpq returns null, which is what frees the connection for its next statement. Of
// several good results the last is kept; after a failed one the rest are cleared unread.
Result<ResultSet> receive(PGconn* conn) {
  ResultSet last;
  while (PGresult* r = PQgetResult(conn)) {
    // An error result wins over whatever came before it.
    if (last && !result_ok(last.get())) PQclear(r);
    else last.reset(r);
  }
  if (!last || !result_ok(last.get())) return fail(error_cause(conn, last.get()));
  return last;
}

Result<void> send_streaming(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
  if (auto r = send(conn, sql, params); !r) return r;
  // libpq accepts this mode only straight after the send, before any result has been fetched.
  if (!PQsetSingleRowMode(conn)) return fail(error_cause(conn, nullptr));
  return {};
}

// Each call gives a result holding exactly one row, owned by the caller. An empty optional means
// the statement ended well; an error can still come after rows have been delivered.
Result<std::optional<ResultSet>> next_row(PGconn* conn) {
  ResultSet r(PQgetResult(conn));
  if (r && PQresultStatus(r.get()) == PGRES_SINGLE_TUPLE) return std::optional<ResultSet>(std::move(r));
  // The statement's end: the empty closing result or an error, then libpq's final null.
  if (!r || !result_ok(r.get())) return fail(error_cause(conn, r.get()));
  while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
  return std::optional<ResultSet>();
}

// The name lives on this connection only and is what send_prepared refers to.
Result<void> prepare(PGconn* conn, const std::string& name, const std::string& sql) {
  ResultSet r(PQprepare(conn, name.c_str(), sql.c_str(), 0, nullptr));
  if (!r || !result_ok(r.get())) return fail(error_cause(conn, r.get()));
  return {};
}

Result<void> send_prepared(PGconn* conn, const std::string& name, const std::vector<std::string>& params) {
  auto values = c_params(params);
  if (!PQsendQueryPrepared(conn, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0))
    return fail(error_cause(conn, nullptr));
  return {};
}

// Moves whatever has arrived from the socket into libpq's buffer. A polling caller runs this
// before busy, which looks only at what is already buffered.
Result<void> consume_input(PGconn* conn) {
  if (!PQconsumeInput(conn)) return fail(error_cause(conn, nullptr));
  return {};
}

// While this is false, fetching the next result does not block.
bool busy(PGconn* conn) { return PQisBusy(conn) != 0; }

// The returned text includes the surrounding quotes, so it goes into a statement as it is. The
// escaping follows the connection's encoding, hence the need for a live connection.
Result<std::string> quote_literal(PGconn* conn, std::string_view text) {
  char* quoted = PQescapeLiteral(conn, text.data(), text.size());
  if (!quoted) return fail(error_cause(conn, nullptr));
  std::string out(quoted);
  PQfreemem(quoted);
  return out;
}

// Only asks the server to stop, and the outcome of asking is ignored. The statement may still
// finish normally, and its results must be read either way.
void cancel(PGconn* conn) {
  PGcancel* handle = PQgetCancel(conn);
  if (!handle) return;
  char err[256];
  PQcancel(handle, err, sizeof err);
  PQfreeCancel(handle);
}

Result<Column> find_column(const PGresult* res, std::string_view name, Kind kind) {
  // PQfnumber needs a terminated string, which a view does not promise. It also folds unquoted
  // names to lower case, so "Title" finds a column called title.
  int index = PQfnumber(res, std::string(name).c_str());
  if (index < 0) return fail(column_error(name, "the result has no such column"));
  Oid t = PQftype(res, index);
  if (!accepts(kind, t))
    return fail(column_error(name, "its type (oid " + std::to_string(t) + ") cannot be read as " + kind_name(kind)));
  return Column{index, kind};
}

bool is_null(const PGresult* res, int row, Column col) { return PQgetisnull(res, row, col.index) != 0; }

// The view points into the result and dies with it. An SQL null also reads as empty text, so
// is_null is what tells the two apart.
std::string_view text_value(const PGresult* res, int row, Column col) {
  return {PQgetvalue(res, row, col.index), static_cast<size_t>(PQgetlength(res, row, col.index))};
}

Result<std::optional<int64_t>> int_value(const PGresult* res, int row, Column col, std::string_view name) {
  if (is_null(res, row, col)) return std::optional<int64_t>();
  auto s = text_value(res, row, col);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12a" stops at the "a" and is refused, and so is a number
  // beyond 64 bits.
  if (ec != std::errc() || p != s.data() + s.size())
    return fail(column_error(name, "not an integer: " + std::string(s)));
  return std::optional<int64_t>(v);
}

Result<std::optional<double>> double_value(const PGresult* res, int row, Column col, std::string_view name) {
  if (is_null(res, row, col)) return std::optional<double>();
  auto s = text_value(res, row, col);
  double v = 0;
  // from_chars ignores the locale, so the decimal point is a dot whatever the desktop's language.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    return fail(column_error(name, "not a number: " + std::string(s)));
  return std::optional<double>(v);
}

std::optional<bool> bool_value(const PGresult* res, int row, Column col) {
  if (is_null(res, row, col)) return std::nullopt;
  // In text format the server writes booleans as "t" and "f".
  return text_value(res, row, col) == "t";
}

// Flattens nested arrays and drops nulls: {a,"b,c",NULL} gives a and b,c, while {{a,b},{c}} gives
// a, b, c. After a failure `out` may hold a mix of new and earlier strings, so its content means
// nothing then.
Result<void> parse_text_array_into(std::string_view s, std::vector<std::string>& out) {
  auto bad = [&] { return fail("malformed array literal: " + std::string(s)); };
  size_t i = 0, count = 0;
  if (i < s.size() && s[i] == '[') {  // explicit bounds, "[0:1]={...}"
    i = s.find('=');
    if (i == std::string_view::npos) return bad();
    ++i;
  }
  if (i >= s.size() || s[i] != '{') return bad();
  // The strings already in `out` are written over, so a reader of many rows keeps their storage.
  auto next_value = [&]() -> std::string& {
    if (count == out.size()) out.emplace_back();
    std::string& v = out[count++];
    v.clear();
    return v;
  };
  int depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '{') {
      ++depth;
      ++i;
      continue;
    }
    if (c == '}') {
      --depth;
      ++i;
      // The brace that balances the first one ends the array, and what follows it is not looked
      // at.
      if (depth == 0) break;
      continue;
    }
    if (c == ',' || c == ' ') {
      ++i;
      continue;
    }
    if (c == '"') {
      std::string& value = next_value();
      ++i;
      bool closed = false;
      while (i < s.size()) {
        size_t stop = i;
        while (stop < s.size() && s[stop] != '\\' && s[stop] != '"') ++stop;
        value.append(s, i, stop - i);
        i = stop;
        if (i == s.size()) break;
        // The scan stopped at a quote or a backslash. A quote closes the value; after a backslash
        // the next byte is taken as it stands, so "a\"b" yields a"b.
        if (s[i++] == '"') {
          closed = true;
          break;
        }
        if (i < s.size()) value += s[i++];
      }
      if (!closed) return bad();
      continue;
    }
    std::string& value = next_value();
    while (i < s.size() && s[i] != ',' && s[i] != '}') {
      size_t stop = i;
      while (stop < s.size() && s[stop] != ',' && s[stop] != '}' && s[stop] != '\\') ++stop;
      value.append(s, i, stop - i);
      i = stop;
      if (i < s.size() && s[i] == '\\') {  // an escaped byte, or a lone backslash at the end
        if (i + 1 < s.size()) ++i;
        value += s[i++];
      }
    }
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // Setting bit 0x20 makes the letters lower case, so NULL matches in any case. Giving the slot
    // back lets the next value overwrite it. A quoted "NULL" never reaches this test and stays
    // text.
    if (value.size() == 4 && (value[0] | 0x20) == 'n' && (value[1] | 0x20) == 'u' && (value[2] | 0x20) == 'l' &&
        (value[3] | 0x20) == 'l')
      --count;
  }
  // Removes strings left from a longer earlier row: with five in `out` and two parsed here, two
  // remain.
  out.resize(count);
  if (depth != 0) return bad();
  return {};
}

Result<std::vector<std::string>> parse_text_array(std::string_view s) {
  std::vector<std::string> out;
  TOVENAL_CHECK(parse_text_array_into(s, out));
  return out;
}

// Quoting every value keeps commas, braces, spaces, empty strings and the word NULL literal, so
// only quotes and backslashes need escaping. The values a and b"c give {"a","b\"c"}, and no values
// give {}.
std::string text_array_literal(const std::vector<std::string>& values) {
  std::string out = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : values[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace tovenal_desktop_lib::sources::pg

#pragma once
// A thin layer over libpq for the catalogue: connect from the user's connection string, run
// statements with text parameters, and read result columns by name with their types checked.
#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::sources::pg {

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Connection = std::unique_ptr<PGconn, ConnCloser>;
using ResultSet = std::unique_ptr<PGresult, ResultCloser>;

// Connects with a key/value or URI connection string. libpq applies the string's own sslmode
// (and its certificate settings) unchanged; only an absent connect_timeout gets a default, so
// an unreachable host cannot hold the search for minutes, and the client encoding is always
// UTF8. The error never quotes the string: a string that does not parse is told by the kind of
// problem, and libpq's connection text, in whatever language, shows no password and no value
// libpq could not read as its field.
Result<Connection> connect(const std::string& conninfo);

// Runs one statement with text parameters ($1, $2, ...) and text results. The error is the
// server's detail when it sent one, else its message; otherwise libpq's own text.
Result<ResultSet> exec(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {});

// The same in two halves, so the next statement can be on the server while rows are handled.
Result<void> send(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {});
Result<ResultSet> receive(PGconn* conn);

// A statement whose rows come one at a time as the server sends them (libpq's single-row
// mode): next_row gives each row as a one-row result, then an empty optional once the
// statement has ended well; a failure mid-way is an error after the rows before it.
Result<void> send_streaming(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {});
Result<std::optional<ResultSet>> next_row(PGconn* conn);
// A statement planned once on the connection, then run by name with text parameters.
Result<void> prepare(PGconn* conn, const std::string& name, const std::string& sql);
Result<void> send_prepared(PGconn* conn, const std::string& name, const std::vector<std::string>& params);
// For waiting on several connections at once: reads what the server sent without blocking;
// `busy` tells whether PQgetResult would still block.
Result<void> consume_input(PGconn* conn);
bool busy(PGconn* conn);
// A text as a quoted literal, for the few statements that take no parameters.
Result<std::string> quote_literal(PGconn* conn, std::string_view text);
// Asks the server to stop the running statement; best effort, the connection is closed after.
void cancel(PGconn* conn);

// The reason text of a failed result: detail, else primary message, else libpq's text.
std::string error_cause(PGconn* conn, const PGresult* res);

// A column looked up by name, with the kind of value it was found to hold.
enum class Kind { Text, Integer, Double, Boolean, TextArray };
struct Column {
  int index = -1;
  Kind kind = Kind::Text;
};
// Finds `name` in the result and checks that its type can be read as `kind` (integers of
// any width, text of any flavour). The error names the column.
Result<Column> find_column(const PGresult* res, std::string_view name, Kind kind);

// Cell readers on text-format results; `col` must come from find_column for the same kind.
// A null cell is none; a value that does not parse fails with the column's name.
bool is_null(const PGresult* res, int row, Column col);
std::string_view text_value(const PGresult* res, int row, Column col);
Result<std::optional<int64_t>> int_value(const PGresult* res, int row, Column col, std::string_view name);
Result<std::optional<double>> double_value(const PGresult* res, int row, Column col, std::string_view name);
std::optional<bool> bool_value(const PGresult* res, int row, Column col);
// A one-dimensional text[] in PostgreSQL's output form; null elements are left out.
Result<std::vector<std::string>> parse_text_array(std::string_view literal);
// The same into `out`, whose strings it writes over.
Result<void> parse_text_array_into(std::string_view literal, std::vector<std::string>& out);

// A parameter value for `$n::text[]`: every element quoted, so nothing in a value can be
// read as array syntax.
std::string text_array_literal(const std::vector<std::string>& values);

}  // namespace tovenal_desktop_lib::sources::pg

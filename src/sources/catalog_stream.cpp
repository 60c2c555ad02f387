#include "sources/catalog_stream.hpp"

namespace tovenal_desktop_lib::sources {

Result<pg::Connection> connect_catalog(const std::string& dsn) {
  auto conn = pg::connect(dsn);
  if (!conn) return fail("No se pudo conectar con discogs_catalog: " + conn.error());
  return conn;
}

Result<CatalogStatement> CatalogStatement::start(PGconn* conn, const CatalogQuery& query) {
  for (const char* setup : {"BEGIN READ ONLY", "SET LOCAL extra_float_digits = 3"})
    TOVENAL_CHECK(pg::exec(conn, setup));
  TOVENAL_CHECK(pg::send_streaming(conn, query.text, query.params));
  return CatalogStatement(conn);
}

CatalogStatement::~CatalogStatement() {
  if (conn_ && !ended_) pg::cancel(conn_);
}

Result<std::optional<pg::ResultSet>> CatalogStatement::next() {
  auto row = pg::next_row(conn_);
  if (!row || !*row) ended_ = true;
  return row;
}

}  // namespace tovenal_desktop_lib::sources

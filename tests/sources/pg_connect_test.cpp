// Connecting to the catalogue: what a failure may say, and the encoding the session speaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sources/pg.hpp"
#include "support/catalog_db.hpp"

namespace tovenal_desktop_lib::sources::pg {
namespace {

TEST(PgConnect, FailuresNeverQuoteTheConnectionString) {
  TOVENAL_NEED_PG();
  const std::string port = std::getenv("TOVENAL_TEST_PG_PORT");
  const std::string secret = "S3cr3t";
  struct Case {
    std::string dsn;
    std::string message;
  } cases[] = {
      {"postgresql://postgres:S3cr3t%zz@127.0.0.1/db",
       "la cadena de conexion tiene un codigo % mal formado (cada % va seguido de dos cifras hexadecimales)"},
      {"postgresql://postgres:S3cr3t@[::1/db", "la direccion del servidor en la cadena de conexion esta mal escrita"},
      {"postgresql://postgres:S3cr3t@127.0.0.1/db?S3cr3t", "un parametro tras el ? de la cadena de conexion esta mal escrito"},
      {"host=127.0.0.1 password='S3cr3t", "la cadena de conexion tiene una comilla sin cerrar"},
      {"host=127.0.0.1 S3cr3t", "a la cadena de conexion le falta un = tras el nombre de una opcion"},
      // A password that lands in another field is quoted by libpq and the server as that field.
      {"postgresql://postgres:S3cr3t/db", "invalid integer value \"...\" for connection option \"port\""},
      {"postgresql://postgres:S3cr3t@127.0.0.1:S3cr3t/db", "invalid integer value \"***\" for connection option \"port\""},
      // A refused connection names the server and the user that failed, never the password.
      {"host=127.0.0.1 port=" + port + " dbname=tovenal_test sslmode=disable user=nadie password=S3cr3t",
       "connection to server at \"127.0.0.1\", port " + port + " failed: FATAL:  role \"nadie\" does not exist"},
      {"postgresql://nadie:S3cr3t@127.0.0.1:" + port + "/tovenal_test?sslmode=disable",
       "connection to server at \"127.0.0.1\", port " + port + " failed: FATAL:  role \"nadie\" does not exist"},
      {"host=127.0.0.1 port=" + port + " dbname=tovenal_test sslmode=disable user=S3cr3t password=S3cr3t",
       "connection to server at \"127.0.0.1\", port " + port + " failed: FATAL:  role \"***\" does not exist"},
  };
  for (const auto& c : cases) {
    auto conn = connect(c.dsn);
    ASSERT_FALSE(conn) << c.dsn;
    EXPECT_EQ(conn.error(), c.message) << c.dsn;
    EXPECT_EQ(conn.error().find(secret), std::string::npos) << conn.error();
  }
}

TEST(PgConnect, SessionAlwaysSpeaksUtf8) {
  TOVENAL_NEED_PG();
  for (const char* asked : {"client_encoding=GBK", "options='-c client_encoding=LATIN1'"}) {
    auto conn = test_support::connect_test_db(asked);
    ASSERT_TRUE(conn) << asked;
    auto shown = exec(conn.get(), "SHOW client_encoding");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_STREQ(PQgetvalue(shown->get(), 0, 0), "UTF8") << asked;
    // Text that GBK or Latin-1 cannot carry comes back unchanged.
    const std::string text = "Espa\xC3\xB1" "a \xE2\x82\xAC \xF0\x9F\x8E\xB5";
    auto echoed = exec(conn.get(), "SELECT $1::text", {text});
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(PQgetvalue(echoed->get(), 0, 0), text) << asked;
  }
}

}  // namespace
}  // namespace tovenal_desktop_lib::sources::pg

// Connecting to the catalogue: what a failure may say, in any language, and the encoding the
// session speaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sources/pg.hpp"
#include "records/test_locale.hpp"
#include "support/catalog_db.hpp"
#include "support/own_environment.hpp"

namespace tovenal_desktop_lib::sources::pg {
namespace {

// The messages a failure may give, in the language of the client (libpq) and of the server.
struct Language {
  bool spanish_client = false;
  bool spanish_server = false;

  std::string at(const std::string& port) const {
    return spanish_client ? "falló la conexión al servidor en «127.0.0.1», puerto " + port + ": "
                          : "connection to server at \"127.0.0.1\", port " + port + " failed: ";
  }
  std::string on_socket(const std::string& path) const {
    return spanish_client ? "falló la conexión al servidor en el socket «" + path +
                                "»: No existe el fichero o el directorio ¿Está el servidor en ejecución localmente y "
                                "aceptando conexiones en ese socket?"
                          : "connection to server on socket \"" + path +
                                "\" failed: No such file or directory Is the server running locally and accepting "
                                "connections on that socket?";
  }
  std::string no_role(const std::string& name) const {
    return spanish_server ? "FATAL:  no existe el rol «" + name + "»" : "FATAL:  role \"" + name + "\" does not exist";
  }
  std::string bad_port(const std::string& shown) const {
    return spanish_client ? "valor entero «" + shown + "» no válido para la opción de conexión «port»"
                          : "invalid integer value \"" + shown + "\" for connection option \"port\"";
  }
  std::string bad_address() const {
    return spanish_client ? "no se pudo interpretar la dirección de red «...»: Nombre o servicio desconocido"
                          : "could not parse network address \"...\": Name or service not known";
  }
  std::string bad_sslmode() const {
    return spanish_client ? "valor sslmode no válido: «...»" : "invalid sslmode value: \"...\"";
  }
};

// The password, wherever it stands in the string and however the message quotes it, never
// shows; the server, port and user that failed do.
void expect_failures_never_quote_the_password(const std::string& port, const Language& lang) {
  const std::string secret = "S3cr3t";
  const std::string server = "host=127.0.0.1 port=" + port + " dbname=tovenal_test sslmode=disable ";
  struct Case {
    std::string dsn;
    std::string message;
  } cases[] = {
      // A string that does not parse is told by the kind of problem, in our words.
      {"postgresql://postgres:S3cr3t%zz@127.0.0.1/db",
       "la cadena de conexion tiene un codigo % mal formado (cada % va seguido de dos cifras hexadecimales)"},
      {"postgresql://postgres:S3cr3t@[::1/db", "la direccion del servidor en la cadena de conexion esta mal escrita"},
      {"postgresql://postgres:S3cr3t@127.0.0.1/db?S3cr3t", "un parametro tras el ? de la cadena de conexion esta mal escrito"},
      {"host=127.0.0.1 password='S3cr3t", "la cadena de conexion tiene una comilla sin cerrar"},
      {"host=127.0.0.1 S3cr3t", "a la cadena de conexion le falta un = tras el nombre de una opcion"},
      {"host=127.0.0.1 colour=S3cr3t", "la cadena de conexion tiene una opcion desconocida"},
      // A password that lands in another field is quoted by libpq and the server as that field.
      {"postgresql://postgres:S3cr3t/db", lang.bad_port("...")},
      {"postgresql://postgres:S3cr3t@127.0.0.1:S3cr3t/db", lang.bad_port("***")},
      {"host=127.0.0.1 sslmode=S3cr3t", lang.bad_sslmode()},
      {"hostaddr=S3cr3t port=" + port, lang.bad_address()},
      {"host=/tmp/S3cr3t port=" + port + " user=postgres password=S3cr3t",
       lang.on_socket("/tmp/***/.s.PGSQL." + port)},
      // A refused connection names the server and the user that failed, never the password.
      {server + "user=nadie password=S3cr3t", lang.at(port) + lang.no_role("nadie")},
      {"postgresql://nadie:S3cr3t@127.0.0.1:" + port + "/tovenal_test?sslmode=disable", lang.at(port) + lang.no_role("nadie")},
      {server + "user=S3cr3t password=S3cr3t", lang.at(port) + lang.no_role("***")},
      {"postgresql://S3cr3t:S3cr3t@127.0.0.1:" + port + "/tovenal_test?sslmode=disable", lang.at(port) + lang.no_role("***")},
  };
  for (const auto& c : cases) {
    auto conn = connect(c.dsn);
    ASSERT_FALSE(conn) << c.dsn;
    EXPECT_EQ(conn.error(), c.message) << c.dsn;
    EXPECT_EQ(conn.error().find(secret), std::string::npos) << conn.error();
  }
}

std::string spanish_server_port() {
  const char* port = std::getenv("TOVENAL_TEST_PG_ES_PORT");
  return port ? port : "";
}

TEST(PgConnect, FailuresNeverQuoteTheConnectionString) {
  TOVENAL_NEED_PG();
  expect_failures_never_quote_the_password(std::getenv("TOVENAL_TEST_PG_PORT"), {});
  // The program without a window keeps "C" messages; a server made on a Spanish desktop still
  // answers in Spanish.
  ASSERT_FALSE(spanish_server_port().empty()) << "tests/with-services.sh starts a Spanish server";
  expect_failures_never_quote_the_password(spanish_server_port(), {.spanish_server = true});
}

TEST(PgConnect, FailuresNeverQuoteTheConnectionStringInTheUsersLanguage) {
  TOVENAL_NEED_PG();
  ASSERT_FALSE(spanish_server_port().empty()) << "tests/with-services.sh starts a Spanish server";
  // The window takes the desktop's locale, and libpq its language: Spanish needs no generated
  // locale, only LANGUAGE beside C.UTF-8.
  if (!test_support::in_own_environment({"LANGUAGE=es"})) return;
  tovenal_test::ScopedLocale all(LC_ALL, "C.UTF-8");
  ASSERT_TRUE(all.ok());
  expect_failures_never_quote_the_password(spanish_server_port(), {.spanish_client = true, .spanish_server = true});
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

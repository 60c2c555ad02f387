// What a failed connection may tell the user, from libpq's own texts (English and Spanish, as
// libpq 15 and the server write them): the values that would give the password away are hidden
// whole, and the server and port that failed stay readable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sources/pg_failure_text.hpp"

namespace tovenal_desktop_lib::sources::pg {
namespace {

std::string shown(const std::string& conninfo, const std::string& libpq_text) {
  char* err = nullptr;
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> opts(PQconninfoParse(conninfo.c_str(), &err),
                                                                      PQconninfoFree);
  PQfreemem(err);
  if (!opts) return "<unparsed: " + conninfo + ">";
  return connection_failure_text(libpq_text, opts.get());
}

const std::string kRefused =
    "connection to server at \"127.0.0.1\", port 1 failed: Connection refused Is the server running on that host and "
    "accepting TCP/IP connections?";
const std::string kRefusedEs =
    "falló la conexión al servidor en «127.0.0.1», puerto 1: Conexión rehusada ¿Está el servidor en ejecución en ese "
    "host y aceptando conexiones TCP/IP?";

TEST(PgFailureText, HidesWholeValuesOnly) {
  struct Case {
    std::string conninfo, text, expected;
  } cases[] = {
      // A password that is a piece of other words is not looked for inside them.
      {"host=127.0.0.1 port=1 password=a", kRefused, kRefused},
      {"host=127.0.0.1 port=1 password=a", kRefusedEs, kRefusedEs},
      {"host=127.0.0.1 port=1 password=n", kRefusedEs, kRefusedEs},
      {"host=127.0.0.1 port=1 password=0", kRefused, kRefused},
      {"host=localhost port=1 password=local",
       "connection to server at \"localhost\" (127.0.0.1), port 1 failed: Connection refused",
       "connection to server at \"localhost\" (127.0.0.1), port 1 failed: Connection refused"},
      {"host=db.example.com password=example",
       "could not translate host name \"db.example.com\" to address: Name or service not known",
       "could not translate host name \"db.example.com\" to address: Name or service not known"},
      // The password where it stands as a word of its own, whatever surrounds it.
      {"host=/tmp/S3cr3t port=1 password=S3cr3t",
       "connection to server on socket \"/tmp/S3cr3t/.s.PGSQL.1\" failed: No such file or directory",
       "connection to server on socket \"/tmp/***/.s.PGSQL.1\" failed: No such file or directory"},
      {"host=127.0.0.1 port=5432 user=S3cr3t password=S3cr3t",
       "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  role \"S3cr3t\" does not exist",
       "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  role \"***\" does not exist"},
      {"host=127.0.0.1 port=5432 user=S3cr3t password=S3cr3t",
       "falló la conexión al servidor en «127.0.0.1», puerto 5432: FATAL:  no existe el rol «S3cr3t»",
       "falló la conexión al servidor en «127.0.0.1», puerto 5432: FATAL:  no existe el rol «***»"},
      {"host=127.0.0.1 user='p@ss.w0rd!' password='p@ss.w0rd!'",
       "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  role \"p@ss.w0rd!\" does not exist",
       "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  role \"***\" does not exist"},
      {"host=127.0.0.1 port=S3cr3t password=S3cr3t", "invalid integer value \"S3cr3t\" for connection option \"port\"",
       "invalid integer value \"***\" for connection option \"port\""},
      // The rest of a password whose "@" was not escaped is read as the host.
      {"postgresql://u:p@ss@127.0.0.1:1/db",
       "could not translate host name \"ss@127.0.0.1\" to address: Name or service not known",
       "could not translate host name \"...\" to address: Name or service not known"},
      {"postgresql://u:p@ss@127.0.0.1:1/db",
       "no se pudo traducir el nombre «ss@127.0.0.1» a una dirección: Nombre o servicio desconocido",
       "no se pudo traducir el nombre «...» a una dirección: Nombre o servicio desconocido"},
      // A value libpq could not read as its field, and only that one.
      {"host=127.0.0.1,127.0.0.2 port=1,0 password=x", kRefused + " invalid port number: \"0\"",
       kRefused + " invalid port number: \"...\""},
      {"host=127.0.0.1,127.0.0.2 port=1,0 password=x", kRefusedEs + " número de puerto no válido: «0»",
       kRefusedEs + " número de puerto no válido: «...»"},
      {"host=127.0.0.1 sslmode=S3cr3t", "invalid sslmode value: \"S3cr3t\"", "invalid sslmode value: \"...\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.conninfo, c.text), c.expected) << c.conninfo << "\n" << c.text;
}

}  // namespace
}  // namespace tovenal_desktop_lib::sources::pg

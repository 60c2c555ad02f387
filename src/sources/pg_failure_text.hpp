#pragma once
// What a failed connection to the catalogue may tell the user. libpq's texts quote the
// connection string's values, and a password typed into the wrong place (or pasted with an
// unescaped "@") turns up as one of them: those are hidden, whole, and nothing else is, so that
// no mask stands inside a word and gives away what it covers.
#include <libpq-fe.h>

#include <string>
#include <string_view>

namespace tovenal_desktop_lib::sources::pg {

// A connection string that libpq could not parse, told by the kind of problem in our words:
// libpq's own text quotes the string, or the piece it stopped at. `libpq_text` must be libpq's
// "C" message.
std::string parse_failure_text(std::string_view libpq_text);

// libpq's text of a failed connection (in any language) with the values of `options` that it
// must not show: a word that is the value of a secret field (the password) becomes "***"; a
// whole value that libpq could not read as its field, or a host that holds "@", becomes "...".
// The server, port and user that failed stay as written.
std::string connection_failure_text(std::string_view text, const PQconninfoOption* options);

}  // namespace tovenal_desktop_lib::sources::pg

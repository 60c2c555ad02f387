#include "sources/pg_failure_text.hpp"

#include <netdb.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tovenal_desktop_lib::sources::pg {
namespace {

// An integer as libpq reads one (blanks around it allowed, within an int).
std::optional<int> read_int(std::string_view v) {
  size_t b = v.find_first_not_of(" \t\n\r\f\v"), e = v.find_last_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return std::nullopt;
  v = v.substr(b, e - b + 1);
  if (v.starts_with("+-")) return std::nullopt;
  if (v.front() == '+') v.remove_prefix(1);
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return n;
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), v) != words.end();
}

bool reads_as_port(std::string_view v) {
  auto n = read_int(v);
  return n && *n >= 1 && *n <= 65535;
}

bool reads_as_numeric_address(std::string_view v) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_flags = AI_NUMERICHOST;
  if (getaddrinfo(std::string(v).c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

// The items of a list field, one per host; an empty one is the default.
template <class Take>
void each_item(std::string_view value, Take take) {
  for (size_t at = 0; at <= value.size();) {
    size_t comma = std::min(value.find(',', at), value.size());
    if (comma > at) take(value.substr(at, comma - at));
    at = comma + 1;
  }
}

// The values libpq cannot read as their field: it names them in its message, and such a value
// may be a password put in the wrong place. A host that holds "@" is the rest of a password
// whose "@" was not escaped in a URI. Other fields are read as any text.
void add_unread(std::string_view key, std::string_view value, std::vector<std::string_view>& out) {
  if (key == "port" || key == "hostaddr") {
    each_item(value, [&](std::string_view item) {
      if (!(key == "port" ? reads_as_port(item) : reads_as_numeric_address(item))) out.push_back(item);
    });
    return;
  }
  if (key == "host") {
    each_item(value, [&](std::string_view item) {
      if (item.find('@') != std::string_view::npos) out.push_back(item);
    });
    return;
  }
  bool readable = true;
  if (one_of(key, {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                   "tcp_user_timeout"}))
    readable = read_int(value).has_value();
  else if (key == "sslmode")
    readable = one_of(value, {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"});
  else if (key == "gssencmode" || key == "channel_binding")
    readable = one_of(value, {"disable", "prefer", "require"});
  else if (key == "target_session_attrs")
    readable = one_of(value, {"any", "read-write", "read-only", "primary", "standby", "prefer-standby"});
  else if (key == "ssl_min_protocol_version" || key == "ssl_max_protocol_version")
    readable = one_of(value, {"TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"});
  if (!readable) out.push_back(value);
}

constexpr char32_t kNone = 0xFFFFFFFF;

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point that starts at `i` (kNone past the end; a byte that starts none stands for
// itself as a mark).
char32_t code_point_at(std::string_view s, size_t i) {
  if (i >= s.size()) return kNone;
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return U'?';
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size() || !continuation(static_cast<unsigned char>(s[i + k]))) return U'?';
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  return cp;
}

// Where the code point that ends at `i` starts.
size_t start_before(std::string_view s, size_t i) {
  size_t b = i - 1;
  for (int k = 0; k < 3 && b > 0 && continuation(static_cast<unsigned char>(s[b])); ++k) --b;
  return b;
}

// Letters and digits of any script; quotes, punctuation and blanks are not (ASCII, Latin-1's
// signs such as « » ¿, and the general, CJK and full-width punctuation blocks).
bool word(char32_t c) {
  if (c == kNone) return false;
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F)) return false;
  if ((c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
      (c >= 0xFF5B && c <= 0xFF65))
    return false;
  return true;
}

// Inside an address or a name, "." and "-" join the letters or digits on both sides of them.
bool joiner(char32_t c) { return c == '.' || c == '-'; }

// Whether the code points on either side of byte `i` belong to one word.
bool joined(std::string_view s, size_t i) {
  if (i == 0 || i >= s.size()) return false;
  const size_t a_at = start_before(s, i);
  const char32_t a = code_point_at(s, a_at), b = code_point_at(s, i);
  if (word(a) && word(b)) return true;
  if (joiner(a) && word(b)) return a_at > 0 && word(code_point_at(s, start_before(s, a_at)));
  if (word(a) && joiner(b)) return word(code_point_at(s, i + 1));
  return false;
}

// The longest of `values` that stands at `i` as a whole word of the text; 0 when none does.
size_t whole_match(std::string_view text, size_t i, const std::vector<std::string_view>& values) {
  size_t best = 0;
  for (auto v : values)
    if (v.size() > best && text.substr(i).starts_with(v) && !joined(text, i) && !joined(text, i + v.size()))
      best = v.size();
  return best;
}

}  // namespace

std::string parse_failure_text(std::string_view libpq_text) {
  auto has = [&](std::string_view part) { return libpq_text.find(part) != std::string_view::npos; };
  if (has("percent-encoded"))
    return "la cadena de conexion tiene un codigo % mal formado (cada % va seguido de dos cifras hexadecimales)";
  if (has("query parameter")) return "un parametro tras el ? de la cadena de conexion esta mal escrito";
  if (has("URI")) return "la direccion del servidor en la cadena de conexion esta mal escrita";
  if (has("invalid connection option")) return "la cadena de conexion tiene una opcion desconocida";
  if (has("missing \"=\"")) return "a la cadena de conexion le falta un = tras el nombre de una opcion";
  if (has("unterminated quoted string")) return "la cadena de conexion tiene una comilla sin cerrar";
  if (has("out of memory")) return "out of memory";
  return "la cadena de conexion no es valida";
}

std::string connection_failure_text(std::string_view text, const PQconninfoOption* options) {
  std::vector<std::string_view> secrets, unread;
  for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    // libpq marks its secret fields, the password among them, with "*".
    if (o->dispchar && o->dispchar[0] == '*') secrets.emplace_back(o->val);
    else add_unread(o->keyword, o->val, unread);
  }
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t secret = 0, elided = 0;
    if (!continuation(static_cast<unsigned char>(text[i]))) {
      secret = whole_match(text, i, secrets);
      elided = whole_match(text, i, unread);
    }
    if (secret >= elided && secret > 0) {
      out += "***";
      i += secret;
    } else if (elided > 0) {
      out += "...";
      i += elided;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace tovenal_desktop_lib::sources::pg

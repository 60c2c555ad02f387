#pragma once
// What the update tests share: a minisign-compatible signer made with libsodium, a test CA
// made with openssl, and the loopback update server.
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "support/fake_server.hpp"

namespace tovenal_desktop_lib::test_support {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminator
  return out;
}

// A minisign key pair. The key id can be given, to forge a key that claims another's id.
struct MinisignKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }

  std::string id_hex() const {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (size_t i = id.size(); i-- > 0;) s += {hex[id[i] >> 4], hex[id[i] & 15]};
    return s;
  }

  // Base64 of the whole .pub file: what TOVENAL_UPDATER_PUBKEY holds.
  std::string pubkey_setting() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), id.size());
    raw.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return base64("untrusted comment: minisign public key " + id_hex() + "\n" + base64(raw) + "\n");
  }

  std::string sign_raw(std::string_view message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk.data());
    return sig;
  }

  // Base64 of the whole .minisig file: prehashed ("ED") unless `legacy` ("Ed").
  // `shown` replaces the trusted comment in the file after signing, to forge an edit.
  std::string sign(std::string_view data, bool legacy = false,
                   const std::string& trusted = "timestamp:1700000000\tfile:installer",
                   std::optional<std::string> shown = std::nullopt) const {
    std::string signature;
    if (legacy) {
      signature = sign_raw(data);
    } else {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      signature = sign_raw(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
    }
    std::string line = legacy ? "Ed" : "ED";
    line.append(reinterpret_cast<const char*>(id.data()), id.size());
    line += signature;
    std::string global = sign_raw(signature + trusted);
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
                  shown.value_or(trusted) + "\n" + base64(global) + "\n");
  }
};

// A self-signed certificate for 127.0.0.1 that serves as the test CA (TOVENAL_CA_FILE).
struct TestCa {
  std::string dir = make_temp_dir("tovenal-update-ca");
  std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  TestCa() {
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificate");
  }
  ~TestCa() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// tests/fakes/fake_update_server.py over TLS, with routes that the test rewrites at will.
struct FakeUpdateServer : FakeServer {
  explicit FakeUpdateServer(const TestCa& ca)
      : FakeServer("fake_update_server.py", json::object(), 120, {"--cert", ca.cert, "--key", ca.key}) {
    scheme = "https";
  }

  std::string url(const std::string& path) const { return base() + path; }

  // Path -> {"status", "body", "headers", "file", "hold_file"}: the server's rules by path.
  void set_routes(const json& routes) const {
    json rules = json::array();
    for (const auto& [path, answer] : routes.items()) {
      json rule = answer;
      rule["path"] = path;
      rules.push_back(std::move(rule));
    }
    set_control(rules);
  }
  // A file served under `path`, written into the server's folder.
  json file_route(const std::string& name, std::string_view bytes) const {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return {{"file", p}};
  }

  void clear_log() const { std::ofstream(log_path, std::ios::trunc); }
};

}  // namespace tovenal_desktop_lib::test_support

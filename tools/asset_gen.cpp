// Build-time generator of the embedded asset table: walks a static export, compresses every
// file with Brotli into one blob (embedded with .incbin), hashes every script file and every
// inline script of every HTML page for the content security policy, and writes the perfect-hash
// maps as constant-initialised C++ tables.
//
//   tovenal_asset_gen --input DIR --cpp OUT.cpp --blob OUT.bin --function NAME --symbol SYM
//
// A missing input folder gives an empty, valid table. Other options (the build's digest of the
// file list) are accepted and ignored.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/phf.hpp"

namespace fs = std::filesystem;
namespace phf = tovenal_desktop_lib::config::phf;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes only when the contents differ, so unchanged tables do not recompile.
bool write_if_changed(const fs::path& p, const std::string& contents) {
  std::error_code ec;
  if (fs::exists(p, ec) && read_file(p) == contents) return true;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out);
}

std::string brotli(const std::string& raw) {
  size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size, reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "asset_gen: brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string csp_sha256(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

bool iequals_at(std::string_view s, size_t pos, std::string_view word) {
  if (pos + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[pos + i])) != word[i]) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The text of every script element without a "src" attribute, in document order. Follows the
// HTML tokenizer closely enough for generated pages: comments are skipped, attribute values may
// be quoted, and a script's text ends at the first "</script".
std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.compare(i, 4, "<!--") == 0) {
      size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (!iequals_at(html, i, "<script") || i + 7 >= html.size() ||
        !(is_space(html[i + 7]) || html[i + 7] == '>' || html[i + 7] == '/')) {
      ++i;
      continue;
    }
    size_t p = i + 7;
    bool has_src = false;
    // Attributes up to the closing '>'.
    while (p < html.size() && html[p] != '>') {
      if (is_space(html[p]) || html[p] == '/') {
        ++p;
        continue;
      }
      size_t name_start = p;
      while (p < html.size() && !is_space(html[p]) && html[p] != '=' && html[p] != '>' && html[p] != '/') ++p;
      std::string name(html.substr(name_start, p - name_start));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name == "src") has_src = true;
      while (p < html.size() && is_space(html[p])) ++p;
      if (p < html.size() && html[p] == '=') {
        ++p;
        while (p < html.size() && is_space(html[p])) ++p;
        if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
          char q = html[p];
          size_t close = html.find(q, p + 1);
          p = close == std::string_view::npos ? html.size() : close + 1;
        } else {
          while (p < html.size() && !is_space(html[p]) && html[p] != '>') ++p;
        }
      }
    }
    if (p >= html.size()) break;
    size_t body = p + 1;
    size_t end = body;
    while (true) {
      end = html.find("</", end);
      if (end == std::string_view::npos || iequals_at(html, end, "</script")) break;
      end += 2;
    }
    if (end == std::string_view::npos) break;
    if (!has_src) out.emplace_back(html.substr(body, end - body));
    i = end + 8;
  }
  return out;
}

struct Phf {
  uint64_t key = 0;
  std::vector<std::pair<uint32_t, uint32_t>> displacements;
  std::vector<size_t> order;  // order[slot] = index of the key in that slot
};

Phf build_phf(const std::vector<std::string>& keys) {
  Phf out;
  const uint32_t n = static_cast<uint32_t>(keys.size());
  if (n == 0) return out;
  const uint32_t nb = phf::bucket_count(n);
  for (uint64_t attempt = 0;; ++attempt) {
    uint64_t key = phf::mix(0x746f76656e616cULL + attempt);
    std::vector<phf::Hashes> hashes;
    for (const auto& k : keys) hashes.push_back(phf::hash(key, k));
    std::vector<std::vector<size_t>> buckets(nb);
    for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % nb].push_back(i);
    std::vector<uint32_t> by_size(nb);
    for (uint32_t b = 0; b < nb; ++b) by_size[b] = b;
    std::stable_sort(by_size.begin(), by_size.end(),
                     [&](uint32_t a, uint32_t b) { return buckets[a].size() > buckets[b].size(); });
    std::vector<std::optional<size_t>> slots(n);
    std::vector<std::pair<uint32_t, uint32_t>> disps(nb, {0, 0});
    bool ok = true;
    for (uint32_t b : by_size) {
      const auto& members = buckets[b];
      if (members.empty()) continue;
      bool placed = false;
      std::vector<uint32_t> trial;
      for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          trial.clear();
          bool fits = true;
          for (size_t m : members) {
            uint32_t s = phf::slot(hashes[m], d1, d2, n);
            if (slots[s] || std::find(trial.begin(), trial.end(), s) != trial.end()) {
              fits = false;
              break;
            }
            trial.push_back(s);
          }
          if (!fits) continue;
          for (size_t j = 0; j < members.size(); ++j) slots[trial[j]] = members[j];
          disps[b] = {d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    out.key = key;
    out.displacements = disps;
    for (auto& s : slots) out.order.push_back(*s);
    return out;
  }
}

// A C++ string literal for arbitrary bytes.
std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string hex_digest(const std::string& data) {
  unsigned char d[crypto_generichash_BYTES];
  crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  char hex[2 * sizeof d + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

std::string displacement_table(const std::string& name, const Phf& p) {
  std::string s;
  if (p.displacements.empty()) return "";
  s += "constinit const PhfDisplacement " + name + "[] = {";
  for (auto [d1, d2] : p.displacements) s += "{" + std::to_string(d1) + "u, " + std::to_string(d2) + "u}, ";
  s += "};\n";
  return s;
}

std::string span_of(const std::string& name, bool empty) { return empty ? "{}" : name; }

struct Asset {
  std::string key;
  size_t offset = 0, size = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* k : {"--input", "--cpp", "--blob", "--function", "--symbol"})
    if (!opt.count(k)) {
      std::cerr << "usage: tovenal_asset_gen --input DIR --cpp OUT.cpp --blob OUT.bin --function NAME --symbol SYM\n";
      return 2;
    }
  if (sodium_init() < 0) return 1;
  const fs::path input = opt["--input"];
  const std::string fn = opt["--function"], sym = opt["--symbol"];

  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory(input, ec))
    for (auto it = fs::recursive_directory_iterator(input, ec); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());

  std::string blob;
  std::vector<Asset> assets;
  std::vector<std::string> global_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  for (const auto& f : files) {
    std::string key = "/" + fs::relative(f, input).generic_string();
    std::string raw = read_file(f);
    std::string packed = brotli(raw);
    assets.push_back({key, blob.size(), packed.size()});
    blob += packed;
    std::string ext = f.extension().string();
    if (ext == ".js") global_hashes.push_back(csp_sha256(raw));
    if (ext == ".html") {
      std::vector<std::string> list;
      for (const auto& script : inline_scripts(raw)) list.push_back(csp_sha256(script));
      pages.emplace_back(key, std::move(list));
    }
  }

  std::vector<std::string> asset_keys, page_keys;
  for (auto& a : assets) asset_keys.push_back(a.key);
  for (auto& p : pages) page_keys.push_back(p.first);
  Phf asset_phf = build_phf(asset_keys), page_phf = build_phf(page_keys);

  std::string asm_path;
  for (char c : fs::absolute(opt["--blob"]).string()) {
    if (c == '"' || c == '\\') asm_path += '\\';
    asm_path += c;
  }
  const size_t blob_size = std::max<size_t>(blob.size(), 1);
  const std::string n = std::to_string(blob_size);
  std::string asm_text = ".section .rodata\n.balign 16\n.globl " + sym + "\n.hidden " + sym + "\n.type " + sym +
                         ", @object\n" + sym + ":\n" +
                         (blob.empty() ? std::string(".zero 1\n") : ".incbin \"" + asm_path + "\"\n") + ".size " + sym +
                         ", " + n + "\n.previous\n";

  std::string s;
  s += "// Generated by tovenal_asset_gen; do not edit. Blob digest " + hex_digest(blob) + "\n";
  s += "#include \"config/assets.hpp\"\n\n";
  s += "extern \"C\" const uint8_t " + sym + "[" + n + "];\n";
  s += "__asm__(" + cpp_literal(asm_text) + ");\n\n";
  s += "namespace tovenal_desktop_lib::config {\nnamespace {\n\n";

  s += displacement_table("kAssetDisplacements", asset_phf);
  if (!assets.empty()) {
    s += "constinit const PhfEntry<std::span<const uint8_t>> kAssets[] = {\n";
    for (size_t idx : asset_phf.order) {
      const Asset& a = assets[idx];
      s += "    {" + cpp_literal(a.key) + ", {" + sym + " + " + std::to_string(a.offset) + ", " +
           std::to_string(a.size) + "}},\n";
    }
    s += "};\n";
  }

  if (!global_hashes.empty()) {
    s += "constinit const CspHash kGlobalScriptHashes[] = {\n";
    for (auto& h : global_hashes) s += "    {HashKind::Script, " + cpp_literal(h) + "},\n";
    s += "};\n";
  }

  // Pages with identical lists share one array.
  std::vector<std::vector<std::string>> lists;
  std::vector<size_t> list_of_page;
  for (auto& [key, list] : pages) {
    auto it = std::find(lists.begin(), lists.end(), list);
    list_of_page.push_back(static_cast<size_t>(it - lists.begin()));
    if (it == lists.end()) lists.push_back(list);
  }
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].empty()) continue;
    s += "constinit const CspHash kPageHashes" + std::to_string(i) + "[] = {\n";
    for (auto& h : lists[i]) s += "    {HashKind::Script, " + cpp_literal(h) + "},\n";
    s += "};\n";
  }
  s += displacement_table("kPageDisplacements", page_phf);
  if (!pages.empty()) {
    s += "constinit const PhfEntry<std::span<const CspHash>> kPages[] = {\n";
    for (size_t idx : page_phf.order) {
      size_t li = list_of_page[idx];
      s += "    {" + cpp_literal(pages[idx].first) + ", " +
           span_of("kPageHashes" + std::to_string(li), lists[li].empty()) + "},\n";
    }
    s += "};\n";
  }

  s += "\n}  // namespace\n\n";
  s += "EmbeddedAssetSet " + fn + "() {\n  return {{" + std::to_string(asset_phf.key) + "ull, " +
       span_of("kAssetDisplacements", assets.empty()) + ", " + span_of("kAssets", assets.empty()) + "},\n          " +
       span_of("kGlobalScriptHashes", global_hashes.empty()) + ",\n          {" + std::to_string(page_phf.key) + "ull, " +
       span_of("kPageDisplacements", pages.empty()) + ", " + span_of("kPages", pages.empty()) + "}};\n}\n\n";
  s += "}  // namespace tovenal_desktop_lib::config\n";

  if (!write_if_changed(opt["--blob"], blob) || !write_if_changed(opt["--cpp"], s)) {
    std::cerr << "asset_gen: cannot write the outputs\n";
    return 1;
  }
  std::cout << "asset table " << fn << ": " << assets.size() << " files, " << blob.size() << " compressed bytes, "
            << global_hashes.size() << " script hashes, " << pages.size() << " pages\n";
  return 0;
}

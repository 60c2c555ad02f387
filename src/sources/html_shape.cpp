#include "sources/html_shape.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovenal_desktop_lib::sources {
namespace {

// What the tree rules do with an element, by its name.
enum : uint16_t {
  kSpecial = 1,        // stops the closing of an ordinary element by its end tag
  kStopsItems = 2,     // special, and not address, div or p: ends the search for an open li, dt or dd
  kFormatting = 4,     // kept in the list of open formatting elements, rebuilt where it was cut off
  kVoid = 8,           // never open
  kRawText = 16,       // its content is text up to its own end tag
  kScopeEdge = 32,     // an end tag looks no further down than this
  kClosesP = 64,       // its start tag closes an open p
  kClosedInScope = 128,  // its end tag closes the nearest one in scope, whatever lies above
  kNoRebuild = 256,      // its start tag does not first rebuild the formatting elements cut off
  kTablePart = 512,      // a row, cell, row group, column or caption: nothing outside a table
  kBreakout = 1024,      // inside svg or math, its start tag ends them and is read as HTML
  kIntegration = 2048,   // inside svg or math, what it holds is read as HTML
  kSvgIntegration = 4096,   // such an element of svg
  kMathIntegration = 8192,  // such an element of math
};

struct TagInfo {
  uint16_t id;
  uint16_t flags;
};

constexpr uint16_t kOverflowId = 0;  // names past the interning limit: never closed by name

struct Names {
  std::unordered_map<std::string, TagInfo> known;
  uint16_t p = 0, li = 0, dd = 0, dt = 0, ul = 0, ol = 0, dl = 0, a = 0, nobr = 0, tr = 0, td = 0, th = 0,
           table = 0, option = 0, button = 0, html = 0, head = 0, body = 0, br = 0, svg = 0, math = 0, plaintext = 0,
           heading = 0, tbody = 0, thead = 0, tfoot = 0, colgroup = 0, col = 0, caption = 0,
           template_tag = 0;

  Names() {
    uint16_t next = 1;
    auto add = [&](std::initializer_list<const char*> names, uint16_t flags) {
      for (const char* n : names) {
        auto [it, added] = known.try_emplace(n, TagInfo{next, 0});
        if (added) ++next;
        it->second.flags |= flags;
      }
    };
    // Headings close one another: one name for the six.
    add({"h1"}, kSpecial | kStopsItems | kClosesP | kClosedInScope);
    for (const char* h : {"h2", "h3", "h4", "h5", "h6"}) known[h] = known["h1"];
    add({"address", "div", "p"}, kSpecial | kClosesP | kClosedInScope);
    add({"article", "aside", "blockquote", "center", "details", "dialog", "dir", "dl", "fieldset", "figcaption",
         "figure", "footer", "header", "hgroup", "listing", "main", "menu", "nav", "ol", "pre", "section", "summary",
         "ul", "search"},
        kSpecial | kStopsItems | kClosesP | kClosedInScope);
    add({"li", "dd", "dt"}, kSpecial | kStopsItems | kClosesP | kClosedInScope);
    add({"form", "hr", "xmp", "plaintext"}, kSpecial | kStopsItems | kClosesP);
    add({"table"}, kSpecial | kStopsItems | kScopeEdge | kClosesP | kClosedInScope);
    add({"caption", "td", "th", "applet", "marquee", "object", "template", "html"},
        kSpecial | kStopsItems | kScopeEdge | kClosedInScope);
    add({"button", "tbody", "thead", "tfoot", "tr", "colgroup", "select", "frameset", "body", "head"},
        kSpecial | kStopsItems | kClosedInScope);
    add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "img", "input", "keygen", "link",
         "meta", "param", "source", "track", "wbr"},
        kSpecial | kStopsItems | kVoid);
    add({"image"}, kVoid);
    add({"script", "style", "iframe", "noembed", "noframes", "textarea", "title"}, kSpecial | kStopsItems | kRawText);
    add({"xmp"}, kRawText);
    add({"noscript"}, kSpecial | kStopsItems);
    add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"},
        kFormatting);
    // Blocks, lists, headings, tables and what belongs in the head are placed where they stand;
    // only text and inline elements bring the cut-off formatting elements back first.
    for (auto& [name, info] : known)
      if (info.flags & (kClosesP | kRawText)) info.flags |= kNoRebuild;
    add({"base", "basefont", "bgsound", "link", "meta", "param", "source", "track", "template", "rb", "rp", "rt",
         "rtc", "caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr", "frame", "frameset"},
        kNoRebuild);
    known["xmp"].flags &= static_cast<uint16_t>(~kNoRebuild);
    add({"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}, kTablePart);
    add({"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed", "h1",
         "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small",
         "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"},
        kBreakout);
    for (const char* h : {"h2", "h3", "h4", "h5", "h6"}) known[h] = known["h1"];
    add({"foreignobject", "desc", "title"}, kSvgIntegration);
    add({"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}, kMathIntegration);
    auto id = [&](const char* n) { return known[n].id; };
    p = id("p"), li = id("li"), dd = id("dd"), dt = id("dt"), ul = id("ul"), ol = id("ol"), dl = id("dl");
    a = id("a"), nobr = id("nobr"), tr = id("tr"), td = id("td"), th = id("th"), table = id("table");
    option = next++, button = id("button"), html = id("html"), head = id("head"), body = id("body"), br = id("br");
    known["option"] = {option, 0};
    known["optgroup"] = {option, 0};
    svg = next++, math = next++;
    known["svg"] = {svg, 0};
    known["math"] = {math, 0};
    plaintext = id("plaintext"), heading = id("h1");
    tbody = id("tbody"), thead = id("thead"), tfoot = id("tfoot"), colgroup = id("colgroup"), col = id("col");
    caption = id("caption"), template_tag = id("template");
    first_free = next;
  }
  uint16_t first_free = 0;
};

const Names& names() {
  static const Names n;
  return n;
}

constexpr size_t kMaxInterned = 2048;
// A formatting element closed around blocks is cloned: up to eight rounds, each cloning it and
// up to three formatting elements inside it.
constexpr size_t kAdoptionClones = 32;
constexpr size_t kMaxNameBytes = 64;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

class Simulation {
 public:
  Simulation(size_t max_nodes, size_t max_depth) : max_nodes_(max_nodes), max_depth_(max_depth) {}

  bool over() const { return shape_.nodes > max_nodes_ || shape_.max_depth > max_depth_; }
  const HtmlShape& shape() const { return shape_; }

  TagInfo info(std::string_view name) {
    if (name.size() > kMaxNameBytes) return {kOverflowId, 0};
    std::string key(name);
    auto it = n_.known.find(key);
    if (it != n_.known.end()) return it->second;
    auto own = interned_.find(key);
    if (own != interned_.end()) return {own->second, 0};
    if (interned_.size() >= kMaxInterned) return {kOverflowId, 0};
    uint16_t id = static_cast<uint16_t>(n_.first_free + interned_.size());
    interned_.emplace(std::move(key), id);
    return {id, 0};
  }

  void text(std::string_view piece = "x") {
    if (piece.find_first_not_of(" \t\n\f\r") != std::string_view::npos) seen_content_ = true;
    rebuild();
    ++shape_.nodes;
  }
  void other_node(size_t count = 1) { shape_.nodes += count; }
  // A page is in quirks mode unless it opens with a doctype of html without a legacy public id.
  void doctype(std::string_view text) {
    if (seen_content_) return;
    std::string lower_text;
    for (char c : text) lower_text += lower(c);
    size_t name = lower_text.find_first_not_of(" \t\n\f\r", 9);
    bool html = name != std::string::npos && lower_text.compare(name, 4, "html") == 0;
    bool legacy = lower_text.find("public") != std::string::npos && lower_text.find("xhtml") == std::string::npos;
    quirks_ = !html || legacy;
  }
  void content() { seen_content_ = true; }

  // Inside svg or math every tag is markup, script and style included, until an element whose
  // content is HTML again.
  bool foreign() const {
    size_t at = latest({n_.svg, n_.math});
    return at != kNone && (integrations_.empty() || integrations_.back() < at);
  }

  void start(TagInfo t, size_t attributes) {
    shape_.nodes += attributes;
    if (foreign()) {
      if (!(t.flags & kBreakout)) {
        // Where HTML comes back, it also bounds scopes and stops the search for open items.
        bool in_svg = above(last(n_.svg), last(n_.math));
        bool integration = (t.flags & (in_svg ? kSvgIntegration : kMathIntegration)) != 0;
        uint16_t flags = integration ? kIntegration | kSpecial | kStopsItems | kScopeEdge : 0;
        // An svg inside math (or a math inside svg) is only an element of that name there.
        uint16_t id = (t.id == n_.svg && !in_svg) || (t.id == n_.math && in_svg) ? kOverflowId : t.id;
        push(TagInfo{id, flags}, -1);
        return;
      }
      pop_to(outermost_foreign());
    }
    if (t.id == n_.html || t.id == n_.body || t.id == n_.head) return;
    // Parts of a table outside any table are dropped; in a template they are counted open,
    // whether the template takes them as rows and cells or drops them.
    if (t.flags & kTablePart) {
      if (above(last(n_.template_tag), last(n_.table))) {
        push(TagInfo{t.id, 0}, -1);
        return;
      }
      if (last(n_.table) == kNone) return;
    }
    // Only in quirks mode does a table leave an open paragraph open.
    bool closes_p = (t.flags & kClosesP) && !(t.id == n_.table && quirks_);
    if (closes_p && in_scope(n_.p, last(n_.button))) pop_to(last(n_.p));
    if (t.id == n_.li) close_item({n_.li}, {n_.ul, n_.ol});
    if (t.id == n_.dd || t.id == n_.dt) close_item({n_.dd, n_.dt}, {n_.dl});
    // A table straight in a table ends the first one.
    if (t.id == n_.table && above(last(n_.table), latest({n_.td, n_.th, n_.caption, n_.template_tag})))
      pop_to(last(n_.table));
    if (t.flags & kTablePart) place_table_part(t.id);
    if (t.id == n_.option && !stack_.empty() && stack_.back().id == n_.option) pop_to(stack_.size() - 1);
    if (t.id == n_.a || t.id == n_.nobr) forget_formatting(t.id);
    if (t.id == n_.heading && !stack_.empty() && stack_.back().id == n_.heading) pop_to(stack_.size() - 1);
    if (!(t.flags & kNoRebuild)) rebuild();
    // A self-closing tag is counted open: only inside svg or math does it close, and whether
    // those are still open is the parser's to know.
    if ((t.flags & kVoid) || ((t.flags & kRawText) && !foreign())) {
      shape_.nodes += (t.flags & kRawText) ? 2 : 1;  // a raw-text element holds one text
      if (stack_.size() + 1 > shape_.max_depth) shape_.max_depth = stack_.size() + 1;
      return;
    }
    push(t, (t.flags & kFormatting) ? new_entry(t.id, attributes) : -1);
  }

  void end(TagInfo t) {
    if (t.id == n_.html || t.id == n_.body || t.id == n_.head || t.id == kOverflowId) return;
    if (t.id == n_.br) {  // read as a start tag
      rebuild();
      ++shape_.nodes;
      return;
    }
    if (t.id == n_.p) {
      if (in_scope(n_.p, last(n_.button))) pop_to(last(n_.p));
      else ++shape_.nodes;  // an empty p is made for it
      return;
    }
    if ((t.flags & kFormatting) && t.id < active_.size() && !active_[t.id].empty()) {
      int32_t e = active_[t.id].back();
      size_t at = entries_[e].on_stack ? entries_[e].index : kNone;
      kill(e);
      if (at == kNone) return;
      if (above(at, last_special())) pop_to(at);
      else shape_.nodes += kAdoptionClones;
      return;
    }
    if (t.flags & kClosedInScope) {
      if (in_scope(t.id, t.id == n_.li ? latest({n_.ul, n_.ol}) : kNone))
        pop_to(last(t.id));
      return;
    }
    size_t at = last(t.id);
    if (at != kNone && above(at, last_special())) pop_to(at);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  struct Open {
    uint16_t id;
    uint16_t flags;
    int32_t entry;  // its place in the list of formatting elements, or -1
  };
  struct Entry {
    uint16_t id;
    size_t attributes;  // copied onto every rebuilt element
    bool alive = true;
    bool on_stack = true;
    size_t index = 0;
  };

  // The index `a` lies above `b` on the stack (none lies below everything).
  static bool above(size_t a, size_t b) { return a != kNone && (b == kNone || a > b); }
  size_t last(uint16_t id) const { return id < ids_.size() && !ids_[id].empty() ? ids_[id].back() : kNone; }
  // The lowest svg or math above the last place where HTML came back: a breakout ends it.
  size_t outermost_foreign() const {
    size_t floor = integrations_.empty() ? 0 : integrations_.back() + 1, best = kNone;
    for (uint16_t id : {n_.svg, n_.math})
      if (id < ids_.size())
        for (size_t at : ids_[id])
          if (at >= floor && (best == kNone || at < best)) best = at;
    return best;
  }
  // The highest of the open elements of those names, or none.
  size_t latest(std::initializer_list<uint16_t> ids) const {
    size_t best = kNone;
    for (uint16_t id : ids)
      if (size_t at = last(id); at != kNone && (best == kNone || at > best)) best = at;
    return best;
  }
  size_t last_special() const { return specials_.empty() ? kNone : specials_.back(); }
  size_t last_edge() const { return edges_.empty() ? kNone : edges_.back(); }
  bool in_scope(uint16_t id, size_t extra_edge) const {
    size_t at = last(id);
    return above(at, last_edge()) && above(at, extra_edge);
  }

  void close_item(std::initializer_list<uint16_t> items, std::initializer_list<uint16_t> lists) {
    size_t item = latest(items);
    if (item == kNone) return;
    for (uint16_t l : lists)
      if (!above(item, last(l))) return;
    // Anything special but address, div and p in between keeps the open item open.
    if (!stops_.empty() && stops_.back() > item) return;
    pop_to(item);
  }

  // The parser clears the stack back to the table, row group or row that the part belongs in
  // (what it leaves open there is cut off), and adds the row group and row a cell lacks.
  void place_table_part(uint16_t id) {
    size_t table = latest({n_.table, n_.template_tag});
    bool real_table = table == last(n_.table);
    size_t group = latest({n_.tbody, n_.thead, n_.tfoot});
    if (!above(group, table)) group = kNone;
    size_t row = last(n_.tr);
    if (!above(row, group == kNone ? table : group)) row = kNone;
    bool cell = id == n_.td || id == n_.th;
    size_t base = table;
    if (cell && row != kNone) base = row;
    else if ((cell || id == n_.tr) && group != kNone) base = group;
    pop_to(base + 1);
    if (!real_table || !(cell || id == n_.tr)) {
      if (id == n_.col && real_table) ++shape_.nodes;  // the column group it lacks
      return;
    }
    if (group == kNone) push(n_.known.at("tbody"), -1);
    if (cell && row == kNone) push(n_.known.at("tr"), -1);
  }

  int32_t new_entry(uint16_t id, size_t attributes) {
    entries_.push_back(Entry{id, attributes});
    int32_t e = static_cast<int32_t>(entries_.size() - 1);
    if (active_.size() <= id) active_.resize(id + 1);
    active_[id].push_back(e);
    return e;
  }
  void kill(int32_t e) {
    entries_[e].alive = false;
    auto& list = active_[entries_[e].id];
    if (!list.empty() && list.back() == e) list.pop_back();
  }
  void forget_formatting(uint16_t id) {
    if (id >= active_.size() || active_[id].empty()) return;
    int32_t e = active_[id].back();
    size_t at = entries_[e].on_stack ? entries_[e].index : kNone;
    kill(e);
    if (at == kNone) return;
    if (above(at, last_special())) pop_to(at);
    else shape_.nodes += kAdoptionClones;
  }

  void push(TagInfo t, int32_t entry) {
    size_t index = stack_.size();
    stack_.push_back({t.id, t.flags, entry});
    if (ids_.size() <= t.id) ids_.resize(t.id + 1);
    ids_[t.id].push_back(index);
    if (t.flags & kSpecial) specials_.push_back(index);
    if (t.flags & kStopsItems) stops_.push_back(index);
    if (t.flags & kScopeEdge) edges_.push_back(index);
    if (t.flags & kIntegration) integrations_.push_back(index);
    if (entry >= 0) {
      entries_[entry].on_stack = true;
      entries_[entry].index = index;
    }
    ++shape_.nodes;
    if (stack_.size() > shape_.max_depth) shape_.max_depth = stack_.size();
  }

  // Pops the element at `index` and everything above it; formatting elements among them wait
  // to be rebuilt.
  void pop_to(size_t index) {
    while (stack_.size() > index) {
      Open o = stack_.back();
      size_t at = stack_.size() - 1;
      stack_.pop_back();
      ids_[o.id].pop_back();
      if (!specials_.empty() && specials_.back() == at) specials_.pop_back();
      if (!stops_.empty() && stops_.back() == at) stops_.pop_back();
      if (!edges_.empty() && edges_.back() == at) edges_.pop_back();
      if (!integrations_.empty() && integrations_.back() == at) integrations_.pop_back();
      if (o.entry >= 0 && entries_[o.entry].alive) {
        entries_[o.entry].on_stack = false;
        cut_off_.push_back(o.entry);
      }
    }
  }

  // Every formatting element cut off by an end tag is made again before the next content.
  void rebuild() {
    if (cut_off_.empty()) return;
    std::vector<int32_t> again;
    again.swap(cut_off_);
    for (int32_t e : again) {
      if (over()) return;
      if (!entries_[e].alive || entries_[e].on_stack) continue;
      shape_.nodes += entries_[e].attributes;
      push(TagInfo{entries_[e].id, kFormatting}, e);
    }
  }

  const Names& n_ = names();
  size_t max_nodes_, max_depth_;
  HtmlShape shape_;
  std::unordered_map<std::string, uint16_t> interned_;
  std::vector<Open> stack_;
  std::vector<std::vector<size_t>> ids_;  // by name: the stack indices where it is open
  std::vector<size_t> specials_, stops_, edges_, integrations_;
  std::vector<Entry> entries_;
  std::vector<std::vector<int32_t>> active_;  // by name: live formatting entries
  std::vector<int32_t> cut_off_;
  bool quirks_ = true;
  bool seen_content_ = false;
};

// The end of a raw-text element's content: its own end tag, in any case.
size_t raw_text_end(std::string_view text, size_t from, std::string_view name) {
  for (size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
    size_t after = at + 2 + name.size();
    if (after > text.size()) return text.size();
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = lower(text[at + 2 + k]) == name[k];
    if (same && (after == text.size() || blank(text[after]) || text[after] == '/' || text[after] == '>')) return at;
  }
  return text.size();
}

// Past the attributes of a tag whose name ends at `i`: the index after '>'; counts them.
size_t skip_attributes(std::string_view text, size_t i, size_t& attributes) {
  const size_t n = text.size();
  attributes = 0;
  while (i < n) {
    char c = text[i];
    if (c == '>') return i + 1;
    if (blank(c)) {
      ++i;
      continue;
    }
    if (c == '/') {
      ++i;
      continue;
    }
    ++attributes;
    if (c == '=') ++i;  // an attribute name may start with '=' (and then no value follows it at once)
    while (i < n && !blank(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') ++i;
    while (i < n && blank(text[i])) ++i;
    if (i < n && text[i] == '=') {
      ++i;
      while (i < n && blank(text[i])) ++i;
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        size_t close = text.find(text[i], i + 1);
        i = close == std::string_view::npos ? n : close + 1;
      } else {
        while (i < n && !blank(text[i]) && text[i] != '>') ++i;
      }
    }
  }
  return n;
}

}  // namespace

HtmlShape html_shape(std::string_view text, size_t max_nodes, size_t max_depth) {
  Simulation sim(max_nodes, max_depth);
  const size_t n = text.size();
  size_t i = 0;
  std::string name;
  while (i < n && !sim.over()) {
    size_t lt = text.find('<', i);
    if (lt != i) {
      sim.text(text.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
      if (lt == std::string_view::npos) break;
    }
    i = lt;
    if (i + 1 >= n) {
      sim.text();
      break;
    }
    char next = text[i + 1];
    if (next == '!') {
      sim.other_node();
      if (i + 9 <= n && lower(text[i + 2]) == 'd' && lower(text[i + 3]) == 'o') {
        size_t close = text.find('>', i);
        sim.doctype(text.substr(i, (close == std::string_view::npos ? n : close) - i));
      }
      if (text.substr(i, 4) == "<!--") {
        // "<!-->" and "<!--->" are whole (empty) comments.
        size_t close = text.substr(i + 4, 1) == ">"    ? i + 2
                       : text.substr(i + 4, 2) == "->" ? i + 3
                                                        : text.find("-->", i + 4);
        i = close == std::string_view::npos ? n : close + 3;
      } else {
        size_t close = text.find('>', i);
        i = close == std::string_view::npos ? n : close + 1;
      }
      continue;
    }
    if (next == '?' || (next == '/' && (i + 2 >= n || !ascii_alpha(text[i + 2])))) {
      if (next == '?') sim.other_node();
      size_t close = text.find('>', i);
      i = close == std::string_view::npos ? n : close + 1;
      continue;
    }
    bool closing = next == '/';
    size_t at = i + (closing ? 2 : 1);
    if (!ascii_alpha(text[at])) {  // a lone '<' is text
      sim.text();
      i = at;
      continue;
    }
    name.clear();
    while (at < n && !blank(text[at]) && text[at] != '/' && text[at] != '>') name += lower(text[at++]);
    size_t attributes = 0;
    i = skip_attributes(text, at, attributes);
    TagInfo t = sim.info(name);
    sim.content();
    if (closing) {
      sim.end(t);
      continue;
    }
    bool raw = (t.flags & kRawText) && !sim.foreign();
    sim.start(t, attributes);
    if (name == "plaintext" && !sim.foreign()) break;
    if (raw) i = raw_text_end(text, i, name);
  }
  return sim.shape();
}

std::optional<std::string> html_shape_refusal(std::string_view text) {
  HtmlShape s = html_shape(text);
  if (s.max_depth > kMaxHtmlDepth)
    return "la pagina anida sus elementos a mas de " + std::to_string(kMaxHtmlDepth) + " niveles";
  if (s.nodes > kMaxHtmlNodes)
    return "la pagina tiene mas de " + std::to_string(kMaxHtmlNodes) + " nodos";
  return std::nullopt;
}

}  // namespace tovenal_desktop_lib::sources

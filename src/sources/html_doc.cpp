/*
 * Parses a page into a tree and answers CSS selectors, attribute and text queries on it.
 * parse_html builds the tree, the selector parser and the finder, then numbers the nodes;
 * html_select uses those numbers to return matches in document order. The elements it returns are
 * bare pointers into the tree, so they must not outlive the document that owns it. Failures give
 * empty results rather than errors.
 */
#include "sources/html_doc.hpp"

#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <myhtml/myhtml.h>

#include <algorithm>
#include <unordered_map>

namespace tovenal_desktop_lib::sources {

struct HtmlDocImpl {
  myhtml_t* html = nullptr;
  myhtml_tree_t* tree = nullptr;
  mycss_t* css = nullptr;
  mycss_entry_t* entry = nullptr;
  modest_finder_t* finder = nullptr;
  // Pre-order position of every node: the finder answers selector lists grouped by
  // alternative, so matches are put back into document order with it.
  std::unordered_map<myhtml_tree_node_t*, size_t> order;

  // Runs in reverse order of creation, as the later objects were set up on the earlier ones. The
  // null checks matter because parse_html may give up half-way and leave the rest unset.
  ~HtmlDocImpl() {
    if (finder) modest_finder_destroy(finder, true);
    if (entry) mycss_entry_destroy(entry, true);
    if (css) mycss_destroy(css, true);
    if (tree) myhtml_tree_destroy(tree);
    if (html) myhtml_destroy(html);
  }
};

namespace {

void number_nodes(HtmlDocImpl& d, myhtml_tree_node_t* root) {
  // Iterative: a deeply nested page must not exhaust the stack.
  std::vector<myhtml_tree_node_t*> stack{root};
  size_t n = 0;
  while (!stack.empty()) {
    myhtml_tree_node_t* node = stack.back();
    stack.pop_back();
    d.order.emplace(node, n++);
    std::vector<myhtml_tree_node_t*> children;
    for (auto* c = myhtml_node_child(node); c; c = myhtml_node_next(c)) children.push_back(c);
    // Pushed in reverse so that the first child is popped first. A root with children A and B,
    // where A holds A1, is numbered root 0, A 1, A1 2, B 3.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

}  // namespace

// Any failed step returns an empty document, and the shared pointer releases what was built until
// then.
HtmlDoc parse_html(std::string_view text) {
  auto d = std::make_shared<HtmlDocImpl>();
  d->html = myhtml_create();
  if (!d->html || myhtml_init(d->html, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyCORE_STATUS_OK) return {};
  d->tree = myhtml_tree_create();
  if (!d->tree || myhtml_tree_init(d->tree, d->html) != MyCORE_STATUS_OK) return {};
  if (myhtml_parse(d->tree, MyENCODING_UTF_8, text.data(), text.size()) != MyCORE_STATUS_OK) return {};
  d->css = mycss_create();
  if (!d->css || mycss_init(d->css) != MyCORE_STATUS_OK) return {};
  d->entry = mycss_entry_create();
  if (!d->entry || mycss_entry_init(d->css, d->entry) != MyCORE_STATUS_OK) return {};
  d->finder = modest_finder_create_simple();
  if (!d->finder) return {};
  if (auto* root = myhtml_tree_get_document(d->tree)) number_nodes(*d, root);
  return HtmlDoc{std::move(d)};
}

// A selector that cannot be parsed gives the same empty list as one that matches nothing.
std::vector<HtmlElement> html_select(const HtmlDoc& doc, std::string_view selector) {
  std::vector<HtmlElement> out;
  if (!doc.impl) return out;
  HtmlDocImpl& d = *doc.impl;
  mystatus_t status = MyCORE_STATUS_OK;
  mycss_selectors_t* selectors = mycss_entry_selectors(d.entry);
  mycss_selectors_list_t* list =
      mycss_selectors_parse(selectors, MyENCODING_UTF_8, selector.data(), selector.size(), &status);
  if (!list) return out;
  if (!(list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD)) {
    myhtml_collection_t* found = nullptr;
    modest_finder_by_selectors_list(d.finder, myhtml_tree_get_node_html(d.tree), list, &found);
    if (found) {
      std::vector<myhtml_tree_node_t*> nodes(found->list, found->list + found->length);
      // Frees only the list of matches; the nodes belong to the tree and stay valid.
      myhtml_collection_destroy(found);
      auto pos = [&](myhtml_tree_node_t* n) {
        auto it = d.order.find(n);
        // A node without a number sorts after all the numbered ones.
        return it == d.order.end() ? SIZE_MAX : it->second;
      };
      std::sort(nodes.begin(), nodes.end(), [&](auto* a, auto* b) { return pos(a) < pos(b); });
      // One node can match several alternatives of a list such as "a, .x". Sorting has put its
      // copies side by side, which std::unique needs to drop them.
      nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
      for (auto* n : nodes) out.push_back(HtmlElement{n});
    }
  }
  // Reached for a bad selector too, so the parsed list is released either way.
  mycss_selectors_list_destroy(selectors, list, true);
  return out;
}

std::optional<std::string> html_attribute(HtmlElement e, std::string_view name) {
  auto* node = static_cast<myhtml_tree_node_t*>(e.node);
  if (!node) return std::nullopt;
  myhtml_tree_attr_t* attr = myhtml_attribute_by_key(node, name.data(), name.size());
  if (!attr) return std::nullopt;
  size_t len = 0;
  const char* value = myhtml_attribute_value(attr, &len);
  // An attribute written without a value gives an empty string, which keeps it apart from an
  // absent one.
  return value ? std::string(value, len) : std::string();
}

// Collects the text below the element at any depth, in document order, neither joined nor trimmed.
// A paragraph holding "a", a bold "c" and then "d" gives three pieces: "a", "c", "d".
std::vector<std::string> html_text_pieces(HtmlElement e) {
  std::vector<std::string> out;
  auto* root = static_cast<myhtml_tree_node_t*>(e.node);
  if (!root) return out;
  std::vector<myhtml_tree_node_t*> stack;
  for (auto* c = myhtml_node_child(root); c; c = myhtml_node_next(c)) stack.push_back(c);
  // The last entry is taken first, so the first child has to end up at the back.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    myhtml_tree_node_t* node = stack.back();
    stack.pop_back();
    if (myhtml_node_tag_id(node) == MyHTML_TAG__TEXT) {
      size_t len = 0;
      if (const char* t = myhtml_node_text(node, &len)) out.emplace_back(t, len);
      // The text is already taken, so the search for children is skipped.
      continue;
    }
    std::vector<myhtml_tree_node_t*> children;
    for (auto* c = myhtml_node_child(node); c; c = myhtml_node_next(c)) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

}  // namespace tovenal_desktop_lib::sources

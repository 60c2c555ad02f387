#pragma once
// What the HTML parser really builds of a text: its nodes (attributes included) and its deepest
// element, for checking the look at a page against it.
#include <myhtml/myhtml.h>

#include <string>
#include <utility>
#include <vector>

#include "sources/html_shape.hpp"

namespace tovenal_desktop_lib::test_support {

inline sources::HtmlShape parsed_shape(const std::string& text) {
  myhtml_t* html = myhtml_create();
  myhtml_init(html, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
  myhtml_tree_t* tree = myhtml_tree_create();
  myhtml_tree_init(tree, html);
  myhtml_parse(tree, MyENCODING_UTF_8, text.data(), text.size());
  sources::HtmlShape s;
  std::vector<std::pair<myhtml_tree_node_t*, size_t>> stack;
  for (auto* c = myhtml_node_child(myhtml_tree_get_document(tree)); c; c = myhtml_node_next(c)) stack.push_back({c, 1});
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    ++s.nodes;
    for (auto* a = myhtml_node_attribute_first(node); a; a = myhtml_attribute_next(a)) ++s.nodes;
    if (depth > s.max_depth) s.max_depth = depth;
    for (auto* c = myhtml_node_child(node); c; c = myhtml_node_next(c)) stack.push_back({c, depth + 1});
  }
  myhtml_tree_destroy(tree);
  myhtml_destroy(html);
  return s;
}

}  // namespace tovenal_desktop_lib::test_support

#pragma once
// Variables for the readers that take a lookup, so no test touches the process environment.
#include <map>
#include <string>

#include "config/outside_settings.hpp"

namespace tovenal_desktop_lib::test_support {

struct Variables {
  std::map<std::string, std::string> values;

  // Looks into `values` as they are at each call; the lookup must not outlive them.
  config::VariableLookup lookup() const {
    return [this](const char* name) -> const char* {
      auto it = values.find(name);
      return it == values.end() ? nullptr : it->second.c_str();
    };
  }
};

}  // namespace tovenal_desktop_lib::test_support

#pragma once
// What scripts of the interface may ask of the shell itself: the permission catalogue of the
// shell's modules and the access table resolved from the program's one capability.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"

namespace tovenal_desktop_lib::config {

// Who calls: the interface that the program serves itself, or any other address.
enum class CallerOrigin { Local, Remote };

// A window-label pattern; '*' stands for any text.
struct LabelPattern {
  std::string text;
  bool matches(std::string_view label) const;
};

// True when `value` matches `pattern`, where '*' stands for any text.
bool glob_match(std::string_view pattern, std::string_view value);

struct Grant {
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  CallerOrigin origin = CallerOrigin::Local;
  std::optional<uint64_t> scope;
};

struct Scope {
  std::vector<json> allow;
  std::vector<json> deny;
};

// One module of the catalogue: its operations ("window.title") and the permission names of its
// default set ("allow-title"); for each operation the catalogue holds "allow-" and "deny-" it.
struct PermissionModule {
  std::string name;
  std::vector<std::string> operations;
  std::vector<std::string> default_set;
  // Values that a scope-only permission of the default set feeds into the global scope.
  std::vector<json> default_scope_allow;
};

struct PermissionCatalogue {
  std::vector<PermissionModule> modules;  // core modules, the URL opener, the updater facility
  const PermissionModule* module(std::string_view name) const;
};

struct AccessTable {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<uint64_t, Scope> scopes;
  std::map<std::string, Scope> global_scopes;
  bool app_command_permissions = false;  // the program's own commands are not guarded
};

PermissionCatalogue permission_catalogue();
// The program's capability: window "main", local origin, the core's and the opener's defaults.
AccessTable resolve_access_table(const PermissionCatalogue& catalogue);

// Whether a script of the window `label` calling from `origin` may use the operation.
bool operation_allowed(const AccessTable& t, std::string_view operation, std::string_view label, CallerOrigin origin);
// Whether the URL opener may open `url` for the interface (its global scope).
bool opener_url_allowed(const AccessTable& t, std::string_view url);

}  // namespace tovenal_desktop_lib::config

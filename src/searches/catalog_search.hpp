#pragma once
// The catalogue search: reads the user's local PostgreSQL copy of the catalogue with one
// statement, in batches of 250 as the rows arrive, and streams every match as an "item" event.
#include <cstdint>
#include <string>

#include "searches/registry.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "records/discogs_release.hpp"
#include "records/search_filters.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr int64_t kCatalogBatchSize = 250;
// Connections beside the first that fetch batches side by side; each costs the server a backend.
inline constexpr int kCatalogExtraConnections = 6;

// The whole job: events under `search_id`, one "done" at the end, then its registry entry goes.
void catalog_search_job(shell::AppHandle app, std::string search_id, records::SearchFilters filters,
                        platform::Secret dsn,
                        CancelFlag cancel);

}  // namespace tovenal_desktop_lib::searches

// The outside settings as start-up reads them, and what the searches then reach with them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "sources/bandcamp_site.hpp"
#include "support/variables.hpp"

using namespace tovenal_desktop_lib;

namespace {

TEST(OutsideSettings, ReadFromTheVariables) {
  // The member defaults are the results expected when nothing is set. Rows are filled by position,
  // so a row repeats the defaults before the field it changes and leaves out those after it.
  struct Case {
    std::string what;
    std::map<std::string, std::string> variables;
    std::string discogs = "https://api.discogs.com";
    std::string catalog = "https://catalog.example";  // for that address from the interface
    std::string bandcamp = "https://bandcamp.com";    // the site's origin
    std::string ca_file = "";
    std::string pause_log = "";
  };
  // An empty variable counts as unset. The Discogs address loses all its trailing slashes, while
  // the catalogue service address is kept exactly as given, slash included.
  const std::vector<Case> cases = {
      {"nothing set", {}},
      {"all empty",
       {{"TOVENAL_DISCOGS_API_URL", ""},
        {"TOVENAL_CATALOG_SERVICE_URL", ""},
        {"TOVENAL_BANDCAMP_URL", ""},
        {"TOVENAL_CA_FILE", ""},
        {"TOVENAL_TEST_PAUSE_LOG", ""}}},
      {"Discogs without its trailing slashes", {{"TOVENAL_DISCOGS_API_URL", "http://127.0.0.1:4000//"}},
       "http://127.0.0.1:4000"},
      {"the catalogue service replaces the interface's address",
       {{"TOVENAL_CATALOG_SERVICE_URL", "http://127.0.0.1:5000/"}}, "https://api.discogs.com",
       "http://127.0.0.1:5000/"},
      {"a Bandcamp of our own", {{"TOVENAL_BANDCAMP_URL", "http://127.0.0.1:8080"}}, "https://api.discogs.com",
       "https://catalog.example", "http://127.0.0.1:8080"},
      {"an unusable Bandcamp address is Bandcamp itself", {{"TOVENAL_BANDCAMP_URL", "not an address"}}},
      {"a Bandcamp on another scheme is Bandcamp itself", {{"TOVENAL_BANDCAMP_URL", "ftp://127.0.0.1"}}},
      {"the CA file and the pause log",
       {{"TOVENAL_CA_FILE", "/tmp/ca.pem"}, {"TOVENAL_TEST_PAUSE_LOG", "/tmp/pauses"}}, "https://api.discogs.com",
       "https://catalog.example", "https://bandcamp.com", "/tmp/ca.pem", "/tmp/pauses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Variables env{c.variables};
    config::OutsideSettings s = read_outside_settings(env.lookup());
    EXPECT_EQ(s.discogs_api_url, c.discogs);
    // The argument plays the address sent by the interface. It comes back unchanged unless the
    // setting replaces it.
    EXPECT_EQ(config::catalog_service_url(s, "https://catalog.example"), c.catalog);
    // Compares the origin the site ends up with, not the raw setting, so an unusable address shows
    // here as the public site.
    EXPECT_EQ(sources::bandcamp_site(s.bandcamp_url).origin(), c.bandcamp);
    EXPECT_EQ(s.ca_file, c.ca_file);
    EXPECT_EQ(s.pause_log, c.pause_log);
  }
}

}  // namespace

// The re-check of saved seller listings against the Discogs fake: the events in order, the saved
// price in place of the release's, the cap, cancel, and the failures of one listing.
#include "searches/seller_verification.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/discogs_fake.hpp"
#include "support/events.hpp"
#include "support/filters.hpp"
#include "support/search_job.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::searches;
using records::SavedSellerCandidate;
using records::SearchFilters;
using test_support::wide_filters;
using test_support::FakeDiscogs;
using test_support::done;
using test_support::summary;

namespace {

// Runs the re-check of saved listings as a registered search job against a FakeDiscogs and
// compares what it emits, event by event, with text built here. A test sets up the fake with JSON
// rules, hands saved() candidates and filters to verify(), and gets back the events as text beside
// their raw payloads. progress(), start() and vdone() write the expected events in the form
// summary() gives, so whole events compare as strings. The fake's list of asked paths then shows
// which releases were requested, which the events alone cannot tell.
SavedSellerCandidate saved(int64_t release, std::optional<double> price = std::nullopt) {
  return SavedSellerCandidate{release, 100000 + release, price, "Mint (M)", "https://saved.test/t.jpg",
                              "https://saved.test/item"};
}

// Both vectors share one index: payloads[i] is the payload behind the text in events[i].
// still_registered starts as true, so a run that did not fill it in could not pass the check that
// the job left the registry.
struct VerifyRun {
  std::vector<std::string> events;
  std::vector<json> payloads;
  bool still_registered = true;
};

VerifyRun verify(const FakeDiscogs& fake, const std::vector<SavedSellerCandidate>& candidates, const SearchFilters& f,
           const std::function<void(const CancelFlag&)>& during = {}) {
  auto job = test_support::run_job_collecting_events(
      {.discogs_base = fake.base(),
       .id_prefix = "saved-seller-verify-",
       .run = [&](const shell::AppHandle& app, const config::OutsideSettings& outside, const std::string& id,
                  const CancelFlag& flag) {
         verify_saved_seller_releases_job(app, outside, id, platform::Secret("tok"), candidates, f, flag);
       },
       .during = during});
  VerifyRun run;
  for (const auto& e : job.events) {
    run.events.push_back(summary(e));
    run.payloads.push_back(e["payload"]);
  }
  run.still_registered = job.still_registered;
  return run;
}

// The first three arguments are found, processed and total: progress(1, 2, 3) is one row found
// with two of three listings counted. dump() writes the whole object, so a wrong field fails the
// comparison as surely as a wrong count.
std::string progress(int found, int processed, int total, int unchecked = 0) {
  return "status " + json{{"found", found}, {"page", 1}, {"processed", processed}, {"total_items", total},
                          {"total_pages", 1}, {"unchecked", unchecked}}.dump();
}
std::string start(int total) {
  return "status " + json{{"found", 0}, {"message", "Comprobando " + std::to_string(total) + " discos guardados..."},
                          {"page", 1}, {"processed", 0}, {"total_items", total}, {"total_pages", 1},
                          {"unchecked", 0}}.dump();
}
// The verification's end also counts the listings that could not be checked.
std::string vdone(int found, int processed, const std::string& reason, int unchecked = 0) {
  // The reasons compared here are end_pages, tope_resultados and cancelled. A refused token's end
  // is not built with this: its payload has a message and a reason but no counts.
  return "done " + json{{"found", found}, {"processed", processed}, {"reason", reason}, {"unchecked", unchecked}}.dump();
}

// The ten events are the start, three for release 1 (count, row, count with the row), two for the
// missing release 2 (count, message), three for release 3, and the done.
TEST(SavedSellerVerification, EventsInOrderAndAMissingReleasePassedOver) {
  FakeDiscogs fake(json{{"rules", {{{"path", "/releases/2"}, {"status", 404}}}}});
  VerifyRun run = verify(fake, {saved(1), saved(2), saved(3)}, wide_filters());
  ASSERT_EQ(run.events.size(), 10u);
  EXPECT_EQ(run.events[0], start(3));
  EXPECT_EQ(run.events[1], progress(0, 1, 3));
  EXPECT_EQ(run.events[2], "item 1 Release 1");
  EXPECT_EQ(run.events[3], progress(1, 1, 3));
  // processed goes up before a listing's outcome is reported, so release 2 already counts here
  // while unchecked is still 0.
  EXPECT_EQ(run.events[4], progress(1, 2, 3));
  // The missing release is said, and passed over.
  EXPECT_EQ(run.payloads[5]["message"].get<std::string>().rfind("No se pudo comprobar el disco 2: ", 0), 0u);
  EXPECT_EQ(run.payloads[5]["release_id"], 2);
  EXPECT_EQ(run.payloads[5]["unchecked"], 1);
  EXPECT_EQ(run.events[6], progress(1, 3, 3, 1));
  EXPECT_EQ(run.events[7], "item 2 Release 3");
  EXPECT_EQ(run.events[8], progress(2, 3, 3, 1));
  // The counts add up: 2 found and 1 unchecked make the 3 processed.
  EXPECT_EQ(run.events[9], vdone(2, 3, "end_pages", 1));
  EXPECT_FALSE(run.still_registered);
  // The row keeps the saved listing and the fresh release.
  const json& card = run.payloads[2]["card"];
  EXPECT_EQ(card["listing_id"], 100001);
  EXPECT_EQ(card["release_id"], 1);
  EXPECT_EQ(card["condition"], "Mint (M)");
  EXPECT_EQ(card["unchanged"], false);
  EXPECT_EQ(card["lowest_price"], 12.5);  // the release's own without a saved price
}

TEST(SavedSellerVerification, EndsAtTheLastEmptyListAndTheDoneAfterTheLastItem) {
  FakeDiscogs fake(json::object());
  VerifyRun empty = verify(fake, {}, wide_filters());
  EXPECT_EQ(empty.events, (std::vector<std::string>{start(0), vdone(0, 0, "end_pages")}));

  SearchFilters capped = wide_filters();
  capped.tope_resultados = 1;
  VerifyRun run = verify(fake, {saved(1), saved(2)}, capped);
  EXPECT_EQ(run.events, (std::vector<std::string>{start(2), progress(0, 1, 2), "item 1 Release 1",
                                                  progress(1, 1, 2), vdone(1, 1, "tope_resultados")}));
  // The events would look the same if release 2 had been fetched and thrown away; the paths show
  // it was not asked for.
  EXPECT_EQ(fake.paths(), (std::vector<std::string>{"/releases/1"}));
}

TEST(SavedSellerVerification, TheSavedPriceStandsForTheRelease) {
  json release = {{"id", 5}, {"title", "Priced"}, {"year", 1990}, {"lowest_price", 40.0}};
  FakeDiscogs fake(json{{"releases", {{"5", release}}}});
  SearchFilters f = wide_filters();
  // The limit of 30 lies between the saved price of 25 and the release's own 40, so whether a row
  // comes out tells which price the filter used.
  f.precio_maximo = 30;
  VerifyRun with_price = verify(fake, {saved(5, 25.0)}, f);
  ASSERT_EQ(with_price.events.size(), 5u);
  EXPECT_EQ(with_price.payloads[2]["card"]["lowest_price"], 25.0);
  VerifyRun without = verify(fake, {saved(5)}, f);
  // The release's 40 is over the limit. The listing counts as processed but not as unchecked,
  // since it was answered and then filtered out.
  EXPECT_EQ(without.events.back(), vdone(0, 1, "end_pages"));
  // Without a condition the row's is null.
  SavedSellerCandidate bare{5, 9, 25.0, std::nullopt, std::nullopt, std::nullopt};
  VerifyRun bare_run = verify(fake, {bare}, f);
  ASSERT_EQ(bare_run.events.size(), 5u);
  EXPECT_EQ(bare_run.payloads[2]["card"]["condition"], nullptr);
}

TEST(SavedSellerVerification, FailuresOfTheTokenOrOfOneReply) {
  {
    SCOPED_TRACE("a refused token ends the run instead of dropping every listing");
    FakeDiscogs fake(json{{"rules", {{{"prefix", "/releases/"}, {"status", 401}}}}});
    VerifyRun run = verify(fake, {saved(1), saved(2)}, wide_filters());
    EXPECT_EQ(run.payloads.back(),
              (json{{"message", "Token de Discogs invalido o no autorizado (401)."}, {"reason", "error"}}));
    EXPECT_EQ(fake.paths().size(), 1u);
  }
  {
    SCOPED_TRACE("a reply that is not an object, with a saved price, is passed over");
    FakeDiscogs fake(json{{"rules", {{{"path", "/releases/1"}, {"status", 200}, {"body", "[1, 2]"}}}}});
    VerifyRun run = verify(fake, {saved(1, 10.0), saved(2, 10.0)}, wide_filters());
    // Index 2 follows the start and the first count. A saved price does not make up for a reply
    // that cannot be read.
    EXPECT_EQ(run.payloads[2]["message"], "No se pudo comprobar el disco 1: Discogs no devolvio los datos del disco 1.");
    EXPECT_EQ(run.events.back(), vdone(1, 2, "end_pages", 1));
  }
}

// A listing whose release got no answer is never counted as checked: it is asked for again,
// and when Discogs stays away the run ends with an error instead of reporting it gone.
TEST(SavedSellerVerification, AListingWithoutAnAnswerIsNotCountedAsChecked) {
  {
    SCOPED_TRACE("503 through every attempt, then answered");
    // The rule answers 503 six times and is then spent, so a later request for release 1 gets a
    // normal reply.
    FakeDiscogs fake(json{{"rules", {{{"path", "/releases/1"}, {"status", 503}, {"times", 6}}}}});
    VerifyRun run = verify(fake, {saved(1), saved(2)}, wide_filters());
    EXPECT_EQ(run.events.back(), vdone(2, 2, "end_pages"));
  }
  {
    SCOPED_TRACE("down for good");
    FakeDiscogs fake(json{{"rules", {{{"prefix", "/releases/"}, {"close", true}}}}});
    VerifyRun run = verify(fake, {saved(1), saved(2)}, wide_filters());
    EXPECT_EQ(run.payloads.back()["reason"], "error");
    for (const auto& p : run.payloads) EXPECT_EQ(p.value("unchecked", 0), 0) << p;
    auto paths = fake.paths();
    // The run gives up on the first listing, so the second is not even tried.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/releases/2"), 0);
  }
}

TEST(SavedSellerVerification, ACancelCutsTheListingUnderWayShort) {
  const std::string dir = test_support::make_temp_dir("tovenal-verify");
  const std::string hold = dir + "/go";
  FakeDiscogs fake(json{{"rules", {{{"path", "/releases/3"}, {"hold_file", hold}}}}});
  VerifyRun run = verify(fake, {saved(1), saved(2), saved(3), saved(4)}, wide_filters(), [&](const CancelFlag& flag) {
    // Wait until the fake has seen the request for release 3. A cancel set earlier could end the
    // run at another listing and change the counts below.
    for (auto paths = fake.paths(); std::find(paths.begin(), paths.end(), "/releases/3") == paths.end();
         paths = fake.paths())
      std::this_thread::yield();
    flag->store(true);
  });
  // The held reply is let go only after verify() has returned, so the run must have ended without
  // it.
  std::ofstream(hold) << "go";
  std::filesystem::remove_all(dir);
  // The listing that was cut short is left out of processed: 2, not 3.
  EXPECT_EQ(run.events.back(), vdone(2, 2, "cancelled"));
  EXPECT_EQ(fake.paths(), (std::vector<std::string>{"/releases/1", "/releases/2", "/releases/3"}));
}

}  // namespace

/*
 * Checks how a running search or command is reached by its id: a cancel sets its flag, a token
 * renewal overwrites its cell, and unregistering takes both entries out again. The registry tests
 * build a registry, register work under a clock-made id and then act on it through the same
 * functions the commands use. Further tests break the locks on purpose to see which error text
 * comes back. The last ones cover the lock type by itself and the JSON text and names under which
 * search events go out.
 */
#include <gtest/gtest.h>

#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "support/test_app.hpp"
#include "support/clock_scope.hpp"

using namespace tovenal_desktop_lib;

namespace {

// Ids are made of a prefix and the wall clock's milliseconds, so the clock is held for the whole
// test to make them predictable.
struct FixedClock : ::testing::Test {
  test_support::ClockScope clock;
};

using Registry = FixedClock;

TEST_F(Registry, CancelSetsOnlyRegisteredFlags) {
  SearchRegistry r;
  auto reg = register_search(r, "search-", "x");
  ASSERT_TRUE(reg.ok());
  EXPECT_EQ(reg->id, "search-1700000000000");
  // Cancelling an unknown id succeeds and leaves the other flags alone; cancelling twice or after
  // the job has left is accepted too.
  EXPECT_TRUE(cancel_discogs_search("never", r).ok());
  EXPECT_FALSE(reg->flag->load());
  EXPECT_TRUE(cancel_discogs_search(reg->id, r).ok());
  EXPECT_TRUE(cancel_discogs_search(reg->id, r).ok());
  EXPECT_TRUE(reg->flag->load());
  unregister_search(r, reg->id, reg->flag);
  EXPECT_TRUE(cancel_discogs_search(reg->id, r).ok());
  EXPECT_TRUE(r.cancel_flags.empty());
}

TEST_F(Registry, SameMillisecondStartsKeepTheirOwnEntries) {
  SearchRegistry r;
  auto first = *register_search(r, "search-", "x");
  auto second = *register_search(r, "search-", "x");
  EXPECT_NE(first.id, second.id);
  // The id is the key of the entry, so a second start in the same millisecond takes the next
  // number: 1700000000000, then 1700000000001.
  EXPECT_EQ(second.id, "search-1700000000001");
  // The first job ending removes only its own entry; the second stays cancellable.
  unregister_search(r, first.id, first.flag);
  // The id is already gone and the flag belongs to the other entry; this must not take the second
  // search out, since the cancel below has to find it.
  unregister_search(r, first.id, second.flag);
  EXPECT_TRUE(cancel_discogs_search(second.id, r).ok());
  EXPECT_TRUE(second.flag->load());
  EXPECT_FALSE(first.flag->load());
}

// A command's flag is cancelled by the end like a search's, also when the command starts after
// the end began, and leaves the registry with the command.
TEST_F(Registry, TheEndCancelsCommandFlagsAndLaterOnes) {
  auto r = std::make_shared<SearchRegistry>();
  {
    CommandCancel before(r, "lookup-");
    EXPECT_FALSE(before.flag()->load());
    EXPECT_EQ(r->cancel_flags.size(), 1u);
    cancel_all_searches(*r);
    EXPECT_TRUE(before.flag()->load());
    // Registered after the end began, so its flag is already set from the start.
    CommandCancel after(r, "lookup-");
    EXPECT_TRUE(after.flag()->load());
  }
  EXPECT_TRUE(r->cancel_flags.empty());
  // Without a registry the command still has a flag of its own to look at.
  CommandCancel alone(nullptr, "lookup-");
  EXPECT_FALSE(alone.flag()->load());
}

TEST_F(Registry, TokenReplacement) {
  SearchRegistry r;
  auto reg = *register_search(r, "remote-hybrid-search-", "x");
  auto cell = *register_token_cell(r, reg.id, platform::Secret("old"), "y");
  struct Case {
    // An empty error stands for an accepted token. Only the last case is accepted, so the cell
    // holds its text after the loop.
    std::string id, token, error;
  } cases[] = {
      {reg.id, " \t ", "El token de sesion renovado esta vacio"},
      {reg.id, "a\r\nInjected: 1", "El token de sesion renovado contiene caracteres de control no permitidos"},
      {"catalog-search-1", "new", "La busqueda ya no esta activa"},
      {reg.id, " spaced ", ""},
  };
  for (const auto& c : cases) {
    auto res = update_discogs_search_auth_token(c.id, platform::Secret(c.token), r);
    EXPECT_EQ(res.ok() ? "" : res.error(), c.error) << c.token;
  }
  // Blanks count only for the emptiness check; the token is stored untrimmed.
  EXPECT_EQ(read_token_cell(*cell)->text(), " spaced ");
  unregister_search(r, reg.id, reg.flag, cell);
  EXPECT_EQ(update_discogs_search_auth_token(reg.id, platform::Secret("t"), r).error(),
            "La busqueda ya no esta activa");
}

TEST_F(Registry, BrokenLocksGiveTheirTexts) {
  SearchRegistry r;
  auto reg = *register_search(r, "remote-hybrid-search-", "x");
  auto cell = *register_token_cell(r, reg.id, platform::Secret("old"), "y");
  // Only the cell's lock is broken here and the map's still works, yet an update gives the same
  // text for either.
  cell->mutex.mark_broken();
  EXPECT_EQ(update_discogs_search_auth_token(reg.id, platform::Secret("t"), r).error(),
            "No se pudo actualizar la sesion de la busqueda");
  EXPECT_EQ(read_token_cell(*cell).error(), "No se pudo leer la sesion renovada de la busqueda");
  // Read directly, as the reading function refuses a broken lock; the failed update left the old
  // token in place.
  EXPECT_EQ(cell->token.text(), "old");
  r.tokens_mutex.mark_broken();
  EXPECT_EQ(update_discogs_search_auth_token(reg.id, platform::Secret("t"), r).error(),
            "No se pudo actualizar la sesion de la busqueda");
  // An empty token is refused before any lock is looked at.
  EXPECT_EQ(update_discogs_search_auth_token(reg.id, platform::Secret("  "), r).error(),
            "El token de sesion renovado esta vacio");
  r.cancel_mutex.mark_broken();
  EXPECT_EQ(cancel_discogs_search(reg.id, r).error(), "No se pudo cancelar la busqueda");
  // The third argument is the error text the caller wants back when the lock is broken.
  EXPECT_EQ(register_search(r, "search-", "No se pudo preparar la busqueda").error(), "No se pudo preparar la busqueda");
  unregister_search(r, reg.id, reg.flag, cell);  // skipped without a message
  EXPECT_EQ(r.cancel_flags.size(), 1u);
}

TEST(PoisonMutex, FailingHolderBreaksTheLock) {
  platform::PoisonMutex m;
  try {
    auto g = m.lock();
    // The guard is released while the exception unwinds, which marks the lock broken. Later
    // callers still get a guard, but one that says so.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.lock().broken());
}

TEST(SearchEvents, JsonForm) {
  std::string out;
  // Object keys are written in sorted order, so "message" comes before "reason" although it is
  // given second.
  write_search_event_json({"", "done", json{{"reason", "error"}, {"message", "x\"y"}}}, out);
  EXPECT_EQ(out, "{\"search_id\":\"\",\"event\":\"done\",\"payload\":{\"message\":\"x\\\"y\",\"reason\":\"error\"}}");
  out.clear();
  write_search_event_json({"s-1", "item", nullptr}, out);
  EXPECT_EQ(out, "{\"search_id\":\"s-1\",\"event\":\"item\",\"payload\":null}");
}

TEST(SearchEvents, EmittersNameTheirEvents) {
  test_support::TestApp t;
  emit_discogs_search_event(t.app, "search-1", "status", json{{"found", 1}});
  emit_bandcamp_search_event(t.app, "bandcamp-search-1", "done", json{{"reason", "cancelled"}});
  ASSERT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.events[0].first, "discogs-search");
  EXPECT_EQ(t.events[0].second, "{\"search_id\":\"search-1\",\"event\":\"status\",\"payload\":{\"found\":1}}");
  EXPECT_EQ(t.events[1].first, "bandcamp-search");
  // Without a front end the event is lost and nothing is reported.
  t.state->ops.emit = nullptr;
  emit_discogs_search_event(t.app, "search-1", "status", nullptr);
}

}  // namespace

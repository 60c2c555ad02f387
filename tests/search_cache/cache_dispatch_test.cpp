// The nine cache commands through the command table: argument reading and reply texts.
#include <gmock/gmock.h>

#include <future>

#include "cache_fixture.hpp"
#include "app/command_table.hpp"
#include "search_cache/store.hpp"

namespace tovenal_test {
namespace {

namespace shell = tovenal_desktop_lib::shell;

// Hands the opened cache over to an application state, so that commands find it there, and sends
// requests through the same handler table the interface uses. The base helpers db, sql, count and
// text go through cache_, which is empty after SetUp, so tests here use cache() and the commands
// instead.
class CacheDispatchTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    state_ = std::make_shared<shell::AppState>();
    app_ = shell::AppHandle(state_);
    // Moves ownership out of the base fixture. From here on cache_ is null and managed_ is the
    // pointer that tests use.
    managed_ = std::shared_ptr<sc::SearchCacheDb>(std::move(cache_));
    (void)app_.manage(managed_);
  }
  void TearDown() override {
    // Tasks started by a command may still be using the cache, so they must finish before the
    // references are dropped and the base TearDown deletes the folder.
    shell::wait_for_tasks(*state_);
    state_.reset();
    managed_.reset();
    CacheTest::TearDown();
  }
  // Hides the base version, which would dereference the emptied cache_.
  sc::SearchCacheDb& cache() { return *managed_; }

  // "ok:<json>" or "error:<text>".
  std::string call(const std::string& cmd, const std::string& args_json) {
    // Turns the reply callback into a return value. The callback may run on another thread, and it
    // refers to this local promise, so call must not return before the reply has arrived.
    std::promise<std::string> got;
    shell::Invoke c;
    c.cmd = cmd;
    c.payload.value = json::parse(args_json);
    c.app = app_;
    c.reply = shell::Reply([&](bool ok, std::string text) { got.set_value((ok ? "ok:" : "error:") + text); });
    EXPECT_TRUE(tovenal_desktop_lib::invoke_handler(c)) << cmd;
    // Drops this side's copy of the request, with its reply and app handle, before waiting for the
    // answer.
    c = {};
    return got.get_future().get();
  }

  std::shared_ptr<shell::AppState> state_;
  shell::AppHandle app_;
  std::shared_ptr<sc::SearchCacheDb> managed_;
};

TEST_F(CacheDispatchTest, RepliesOfEachCommand) {
  // Fixes both timestamps, which the replies carry as strings of milliseconds.
  set_time(1700000000000);
  std::string id = *sc::create_saved_search(cache(), "u1", "bandcamp", "ambient");
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id, {{"x", true, {{"title", "T"}, {"artist", "A"}}}}));
  // The summary expected after the first step has starred the search. resultCount is 0 although
  // one item is stored, because that number is written when the resume state is saved, which never
  // happens here. fetchedCount is counted from the items themselves and is 1.
  std::string summary = R"({"id":")" + id +
                        R"(","source":"bandcamp","label":"ambient","status":"running","resultCount":0,)"
                        R"("favorite":true,"createdAt":"1700000000000","updatedAt":"1700000000000",)"
                        R"("fetchedCount":1,"pendingCount":0})";
  // Left without braces so that a step can add further keys before closing the object.
  const std::string base = R"("userId":"u1","sellerUsername":"shop")";
  struct Step {
    std::string cmd;
    std::string args;
    std::string reply;
  };
  // The steps share one cache and depend on their order. The checkpoint stores page 2 of 8 and
  // listings 10 and 11, so the second begin answers with nextPage 2 and seenCount 2, and keeps
  // startedAt "s1" although "s2" was sent. The unknown key "cache" is ignored, a search of another
  // user reads as not found, and deleting the same search twice replies null both times.
  const Step steps[] = {
      {"set_saved_search_favorite", R"({"searchId":")" + id + R"(","userId":"u1","favorite":true})", "ok:null"},
      {"list_saved_searches", R"({"userId":"u1","source":"bandcamp","cache":"ignored"})", "ok:[" + summary + "]"},
      {"list_saved_searches", R"({"userId":"u1","source":"discogs"})", "ok:[]"},
      {"find_running_saved_search", R"({"userId":"u1","source":"bandcamp"})", "ok:\"" + id + "\""},
      {"find_running_saved_search", R"({"userId":"u2","source":"bandcamp"})", "ok:null"},
      {"load_saved_search", R"({"searchId":")" + id + R"(","userId":"u1"})",
       R"(ok:{"id":")" + id +
           R"(","source":"bandcamp","label":"ambient","status":"running","resumeState":{},"resultCount":0,)"
           R"("favorite":true,"createdAt":"1700000000000","updatedAt":"1700000000000",)"
           R"("items":[{"artist":"A","title":"T"}]})"},
      {"load_saved_search", R"({"searchId":")" + id + R"(","userId":"u2"})",
       "error:Busqueda guardada no encontrada: Query returned no rows"},
      {"begin_or_resume_seller_refresh", "{" + base + R"(,"startedAt":"s1"})",
       R"(ok:{"sellerUsername":"shop","nextPage":1,"totalPages":0,"seenCount":0,"startedAt":"s1"})"},
      {"checkpoint_seller_refresh", "{" + base + R"(,"nextPage":2,"totalPages":8,"listingIds":[10,11]})", "ok:null"},
      {"begin_or_resume_seller_refresh", "{" + base + R"(,"startedAt":"s2"})",
       R"(ok:{"sellerUsername":"shop","nextPage":2,"totalPages":8,"seenCount":2,"startedAt":"s1"})"},
      {"complete_seller_refresh", "{" + base + "}", "ok:null"},
      {"delete_seller_refresh_cache", "{" + base + "}", "ok:null"},
      {"delete_saved_search", R"({"searchId":")" + id + R"(","userId":"u1"})", "ok:null"},
      {"delete_saved_search", R"({"searchId":")" + id + R"(","userId":"u1"})", "ok:null"},
      {"list_saved_searches", R"({"userId":"u1","source":"bandcamp"})", "ok:[]"},
  };
  for (const Step& s : steps) EXPECT_EQ(call(s.cmd, s.args), s.reply) << s.cmd << " " << s.args;
}

// Arguments are checked one after another and the first bad one decides the reply: "{}" lacks both
// userId and source, yet only userId is named.
TEST_F(CacheDispatchTest, ArgumentsAreReadInOrderWithTheirKinds) {
  struct Case {
    std::string cmd;
    std::string args;
    std::string reply;
  };
  // Kinds are strict: 1 is no boolean, 2.0 is no i64 although it is a whole number, and one string
  // inside listingIds rejects the whole list. A null counts as a wrong type, not as a missing key,
  // while an array in place of the object counts as having no keys. The valid checkpoint succeeds
  // although no refresh was begun for that seller.
  const Case cases[] = {
      {"list_saved_searches", "{}",
       "error:invalid args `userId` for command `list_saved_searches`: command list_saved_searches missing "
       "required key userId"},
      {"list_saved_searches", R"({"userId":"u","source":null})",
       "error:invalid args `source` for command `list_saved_searches`: invalid type: null, expected a string"},
      {"load_saved_search", R"({"userId":"u"})",
       "error:invalid args `searchId` for command `load_saved_search`: command load_saved_search missing required "
       "key searchId"},
      {"set_saved_search_favorite", R"({"searchId":"s","userId":"u","favorite":1})",
       "error:invalid args `favorite` for command `set_saved_search_favorite`: invalid type: integer `1`, "
       "expected a boolean"},
      {"checkpoint_seller_refresh",
       R"({"userId":"u","sellerUsername":"s","nextPage":2.0,"totalPages":1,"listingIds":[]})",
       "error:invalid args `nextPage` for command `checkpoint_seller_refresh`: invalid type: floating point `2.0`, "
       "expected i64"},
      {"checkpoint_seller_refresh",
       R"({"userId":"u","sellerUsername":"s","nextPage":2,"totalPages":1,"listingIds":[1,"2"]})",
       "error:invalid args `listingIds` for command `checkpoint_seller_refresh`: invalid type: string \"2\", "
       "expected i64"},
      {"checkpoint_seller_refresh", R"({"userId":"u","sellerUsername":"s","nextPage":2,"totalPages":1,"listingIds":[]})",
       "ok:null"},
      {"begin_or_resume_seller_refresh", R"([1,2])",
       "error:invalid args `userId` for command `begin_or_resume_seller_refresh`: command "
       "begin_or_resume_seller_refresh missing required key userId"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.cmd, c.args), c.reply) << c.cmd << " " << c.args;
}

TEST_F(CacheDispatchTest, ABrokenLockReachesTheInterfaceAsTheCommandsText) {
  cache().mutex.mark_broken();
  const std::string seller = R"("userId":"u","sellerUsername":"s")";
  // All arguments are valid, so reading them succeeds and the error can only come from the
  // operation. The checkpoint has an empty listing list and still fails: unlike an empty append of
  // items, it needs the lock.
  const std::pair<std::string, std::string> calls[] = {
      {"list_saved_searches", R"({"userId":"u","source":"discogs"})"},
      {"load_saved_search", R"({"searchId":"x","userId":"u"})"},
      {"delete_saved_search", R"({"searchId":"x","userId":"u"})"},
      {"find_running_saved_search", R"({"userId":"u","source":"discogs"})"},
      {"set_saved_search_favorite", R"({"searchId":"x","userId":"u","favorite":false})"},
      {"begin_or_resume_seller_refresh", "{" + seller + R"(,"startedAt":"t"})"},
      {"checkpoint_seller_refresh", "{" + seller + R"(,"nextPage":1,"totalPages":1,"listingIds":[]})"},
      {"complete_seller_refresh", "{" + seller + "}"},
      {"delete_seller_refresh_cache", "{" + seller + "}"},
  };
  // Paired with calls by position, so both arrays must keep the same length and order. Entry 5,
  // for instance, is the text of begin_or_resume_seller_refresh.
  const char* texts[] = {
      "No se pudo leer la cache de busquedas",     "No se pudo leer la cache de busquedas",
      "No se pudo borrar la busqueda guardada",    "No se pudo leer la cache de busquedas",
      "No se pudo actualizar la cache de busquedas", "No se pudo abrir la cache de vendedores",
      "No se pudo guardar el progreso del vendedor", "No se pudo completar la cache del vendedor",
      "No se pudo borrar la cache del vendedor",
  };
  for (size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(call(calls[i].first, calls[i].second), std::string("error:") + texts[i]) << calls[i].first;
}

}  // namespace
}  // namespace tovenal_test

#include "searches/job_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::searches;

namespace {

// However a body ends, the frame sends exactly one "done": the body's end, the cancelled end
// with the counters the body reached, or the error end after the failure hook; the end hook
// runs before it, and the search leaves the registry.
TEST(JobFrame, EveryEndIsOneDoneSentByTheFrame) {
  struct Case {
    const char* name;
    std::function<Result<SearchEnd>(SearchProgress&, const CancelFlag&)> body;
    std::vector<std::string> hooks;  // what ran before the event
    std::string payload;
  };
  const Case cases[] = {
      {"the flag seen set",
       [](SearchProgress&, const CancelFlag& flag) -> Result<SearchEnd> {
         flag->store(true);
         return search_cancelled();
       },
       {"end"},
       R"({"found":1,"processed":2,"reason":"cancelled"})"},
      {"a source's wait cut short",
       [](SearchProgress&, const CancelFlag&) -> Result<SearchEnd> {
         return fail(ErrorKind::Cancelled, "la espera se corto");
       },
       {"end"},
       R"({"found":1,"processed":2,"reason":"cancelled"})"},
      {"a failure",
       [](SearchProgress&, const CancelFlag&) -> Result<SearchEnd> {
         return fail(ErrorKind::Unreachable, "Discogs no responde");
       },
       {"failure", "end"},
       R"({"message":"Discogs no responde","reason":"error"})"},
      {"the body's own end",
       [](SearchProgress& progress, const CancelFlag&) -> Result<SearchEnd> {
         ++progress.found;
         return progress.end("tope_resultados", "tope");
       },
       {"end"},
       R"({"found":2,"message":"tope","processed":2,"reason":"tope_resultados"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TestApp t;
    auto reg = register_search(*t.registry, "search-", "x");
    ASSERT_TRUE(reg.ok());
    std::vector<std::string> hooks;
    JobFrame frame{t.app, reg->id, reg->flag};
    frame.on_failure = [&] { hooks.push_back("failure"); };
    frame.before_end = [&] {
      EXPECT_TRUE(t.events.empty());
      hooks.push_back("end");
    };
    run_search_job(frame, [&](SearchProgress& progress) {
      progress.found = 1;
      progress.processed = 2;
      return c.body(progress, reg->flag);
    });
    EXPECT_EQ(hooks, c.hooks);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].second, R"({"search_id":")" + reg->id + R"(","event":"done","payload":)" + c.payload + "}");
    EXPECT_TRUE(t.registry->cancel_flags.empty());
  }
}

}  // namespace

// Events per second through the headless front end: one task sends N result rows the way the
// catalogue search does (an "item" and a "status" event each) while the front end writes them
// to standard output.
// Usage: headless_events_bench N | cat > /dev/null   (the time goes to standard error)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "config/app_config.hpp"
#include "searches/events.hpp"
#include "records/discogs_release.hpp"
#include "headless/headless.hpp"

using namespace tovenal_desktop_lib;

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 200000;
  records::DiscogsRelease row;
  row.title = "Kind Of Blue";
  row.artist = "Miles Davis";
  row.year = 1959;
  row.have = 12345;
  row.want = 6789;
  row.genres = {"Jazz"};
  row.styles = {"Modal", "Cool Jazz"};
  row.formats = {"Album", "LP", "Vinyl"};
  row.country = "US";
  row.num_for_sale = 87;
  row.lowest_price = 24.99;
  row.rating = 4.61;
  row.uri = "https://www.discogs.com/release/1234567";
  row.thumb = "https://i.discogs.com/abc/def.jpeg";
  row.release_id = 1234567;

  auto start = std::chrono::steady_clock::now();
  shell::Builder builder;
  builder.dispatcher = [&](shell::Invoke& call) {
    if (call.cmd != "go") return false;
    call.app.spawn("go", [app = call.app, &row, n] {
      SearchProgress run{SearchEvents{app, "catalog-search-1"}};
      for (long i = 1; i <= n; ++i) {
        ++run.processed;
        run.item(row);
        run.status(1, 0, "Catalogo local \xC2\xB7 lote 1 \xC2\xB7 encontrados " + std::to_string(run.found));
      }
    });
    call.reply.ok_json("null");
    return true;
  };
  std::FILE* in = std::tmpfile();
  std::fputs("{\"id\":1,\"cmd\":\"go\",\"args\":{}}\n", in);
  std::rewind(in);
  if (!std::freopen(nullptr, "r", stdin)) return 1;
  dup2(fileno(in), 0);
  auto context = std::make_shared<const config::AppContext>(*config::build_app_context({}));
  auto r = shell::run_app(std::move(builder), context, shell::run_headless);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "headless rows: %ld in %.3f s = %.0f rows/s\n", n, secs, n / secs);
  return r ? 0 : 1;
}

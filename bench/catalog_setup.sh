# The set-up the catalogue benches share; sourced by them after `root` is set, under
# tests/with-services.sh (its throwaway secret store keeps the connection string).

# bench_catalogue RELEASES [at-least|skewed]: sets `conninfo` to a synthetic catalogue of
# RELEASES releases (with "at-least", of no fewer; with "skewed", shaped as a real one, see
# tools/gen_catalog). BENCH_PG_CONNINFO names the database, which is filled only when it has no
# schema catalog; otherwise the test server's database "tovenal_bench" ("tovenal_bench_skewed")
# is made anew by tools/gen_catalog whenever its count does not fit.
bench_catalogue() {
  local releases=$1 mode=${2:-} gen_args=() count db=tovenal_bench
  [ "$mode" = skewed ] && { gen_args=(--skewed); db=tovenal_bench_skewed; }
  if [ -n "${BENCH_PG_CONNINFO:-}" ]; then
    conninfo=$BENCH_PG_CONNINFO
  else
    local base="host=127.0.0.1 port=$TOVENAL_TEST_PG_PORT user=postgres sslmode=disable"
    psql -X -q "$base dbname=postgres" -c "CREATE DATABASE $db" >/dev/null 2>&1 || true
    conninfo="$base dbname=$db"
    gen_args+=(--replace)
  fi
  count=$(psql -X -At "$conninfo" -c "SELECT count(*) FROM catalog.releases" 2>/dev/null || echo 0)
  if [ "$count" = "$releases" ] || { [ "$mode" = at-least ] && [ "$count" -ge "$releases" ]; }; then return; fi
  echo "generating a catalogue of $releases releases..."
  "$root/tools/gen_catalog/gen_catalog.sh" "${gen_args[@]}" "$conninfo" "$releases"
}

# bench_filters [KEY=JSON ...]: a whole filter set as JSON, each field as the form starts it
# unless given.
bench_filters() {
  python3 - "$@" <<'PY'
import json, sys
f = {"year_start": 0, "year_end": 0, "have_min": 0, "have_max": 0, "want_min": 0, "want_max": 0,
     "max_versions": 0, "countries_selected": [], "exclude_countries": [], "formats_selected": [],
     "type_selected": "", "genres": [], "styles": [], "exclude_styles": [], "strict_genre": False,
     "strict_style": False, "sin_anyo": False, "solo_en_venta": False, "solo_sold_out": False,
     "precio_minimo": 0.0, "precio_maximo": 0.0, "max_copias_venta": 0, "tope_resultados": 0,
     "youtube_status": "", "new_releases_only": False, "not_on_label_only": False,
     "exclude_various": False, "exclude_white_label": False, "exclude_no_photo": False,
     "rating_min": 0.0, "rating_max": 0.0, "sort_by": ""}
for a in sys.argv[1:]:
    k, v = a.split("=", 1)
    f[k] = json.loads(v)
print(json.dumps(f, separators=(",", ":")))
PY
}

# bench_save_dsn BINARY: keeps `conninfo` as the catalogue connection string of the runs to come.
bench_save_dsn() {
  local save reply
  save=$(python3 -c 'import json,sys; print(json.dumps({"id":0,"cmd":"save_catalog_dsn","args":{"dsn":sys.argv[1]}}))' "$conninfo")
  reply=$(printf '%s\n' "$save" | "$1" --headless)
  [ "$reply" = '{"id":0,"ok":null}' ] || { echo "could not save the connection string: $reply" >&2; exit 1; }
}

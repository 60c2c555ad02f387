#!/usr/bin/env bash
# Fills a database with a synthetic catalogue (schema `catalog`), a million releases unless
# told otherwise. It replaces an existing `catalog` schema only when asked to. With --skewed the
# years, genres, styles, countries and formats are shaped as in a real catalogue (most releases
# from the 1990s on, genres and formats following the era), whose plans differ from an even one.
#   tools/gen_catalog/gen_catalog.sh [--replace] [--skewed] CONNINFO [RELEASES]
set -euo pipefail
replace=0 skewed=0
while :; do
  case "${1:-}" in
    --replace) replace=1; shift;;
    --skewed) skewed=1; shift;;
    *) break;;
  esac
done
conninfo=${1:?usage: gen_catalog.sh [--replace] [--skewed] CONNINFO [RELEASES]}
releases=${2:-1000000}
case "$releases" in ''|*[!0-9]*) echo "RELEASES must be a whole number" >&2; exit 2;; esac
here=$(cd "$(dirname "$0")" && pwd)
if [ "$replace" -eq 0 ] &&
   [ "$(psql -X -At "$conninfo" -c "SELECT count(*) FROM pg_namespace WHERE nspname = 'catalog'")" != "0" ]; then
  echo "the database already has a schema catalog; pass --replace to overwrite it" >&2
  exit 1
fi
start=$(date +%s.%N)
psql -X -q "$conninfo" -v releases="$releases" -v skewed="$skewed" -f "$here/gen_catalog.sql"
end=$(date +%s.%N)
psql -X -At "$conninfo" -c "SELECT 'releases ' || count(*) FROM catalog.releases" \
  -c "SELECT 'masters ' || count(*) || ', versions per master avg ' || round(avg(version_count), 2) || ' max ' || max(version_count) FROM catalog.master_version_counts" \
  -c "SELECT 'genres ' || count(*) FROM catalog.release_genres" -c "SELECT 'styles ' || count(*) FROM catalog.release_styles" \
  -c "SELECT 'formats ' || count(*) || ' + descriptions ' || (SELECT count(*) FROM catalog.release_format_descriptions) FROM catalog.release_formats" \
  -c "SELECT 'labels ' || count(*) FROM catalog.release_labels" -c "SELECT 'videos ' || count(*) FROM catalog.release_videos"
python3 -c "print('generated in %.1f s' % ($end - $start))"

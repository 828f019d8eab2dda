#!/usr/bin/env bash
# The README's test command again, as a user who is not root, on a clone of
# the commit under test that the user owns: a contributor's first run. When
# CI runs as root, the user torvane-ci is made if it is missing and the run
# drops to it; otherwise the caller is that user already. Fails on any failed
# test; ends with the run's skips by name, as ctest lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
user=torvane-ci
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  as_user=(runuser -u "$user" --)
fi
run() { "${as_user[@]}" env HOME="$stage" TMPDIR="$stage/tmp" "$@"; }

mkdir "$stage/tmp"
git clone --quiet --no-hardlinks "$PWD" "$stage/torvane"
git -C "$stage/torvane" checkout --quiet --detach "$(git rev-parse HEAD)"
[ ${#as_user[@]} -eq 0 ] || chown -R "$user:" "$stage"
echo "-- the README's test command as $(run id -un) (uid $(run id -u))"
run sh -c "cd '$stage/torvane' && cmake --workflow --preset test" | tee "$stage/log"
echo "-- skipped as $(run id -un):"
sed -n '/^The following tests did not run:/,/^$/p' "$stage/log" | sed '1d' | grep . || echo "	(none)"
echo "-- unprivileged stage took $((SECONDS - start)) s"

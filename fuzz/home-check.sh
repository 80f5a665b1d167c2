#!/bin/sh
# fuzz.runs_in_a_home_of_its_own: fuzz_replay TARGET CORPUS in a scratch folder DIR, with COURIER_HOME
# and the user's data folder pointed inside it. The replay names its own app home, which is gone once
# it has ended; neither the home COURIER_HOME named nor the default one (DIR/data/courier) was made.
#   home-check.sh FUZZ_REPLAY TARGET CORPUS DIR
set -u
replay=$1 target=$2 corpus=$3 dir=$4
rm -rf "$dir" && mkdir -p "$dir" || exit 1
if ! COURIER_HOME="$dir/given" XDG_DATA_HOME="$dir/data" "$replay" "$target" "$corpus" >/dev/null 2>"$dir/err"; then
  cat "$dir/err"
  exit 1
fi
home=$(sed -n 's/^app home: \(.*\) (removed at exit)$/\1/p' "$dir/err")
[ -n "$home" ] || { echo "the replay named no app home"; cat "$dir/err"; exit 1; }
[ ! -e "$home" ] || { echo "the app home $home is left after the process ended"; exit 1; }
[ ! -e "$dir/given" ] || { echo "the home COURIER_HOME named was made"; exit 1; }
[ ! -e "$dir/data/courier" ] || { echo "the default app home was made"; exit 1; }
echo "app home $home used and removed"

#!/bin/sh
# Makes the four voice prompts of the grab list (resources/<name>.mp3) with Debian's speech tools:
# espeak-ng speaks the Mandarin text into a WAV file, lame encodes it as a small mono mp3.
# Deterministic for the same tool versions. Run from the checkout root after changing a text
# (apt-get install espeak-ng lame; not needed to build or test).
set -eu
out=${1:-resources}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

prompt() {  # name text
  espeak-ng -v cmn -s 170 -a 180 -w "$tmp/$1.wav" "$2"
  lame --quiet -m m -b 48 --noreplaygain "$tmp/$1.wav" "$out/$1.mp3"
}

prompt new_order "您有新订单，请及时抢单"
prompt company_order "您有公司派单"
prompt appending_order "您有追加订单"
prompt cancel_order "订单已取消"

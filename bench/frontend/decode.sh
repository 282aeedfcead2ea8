#!/usr/bin/env bash
# How the time a front end spends on a posted form grows with the form's size: the CGI program of a build is
# given forms of 1, 2, 4 and 8 MiB (one value of escapes and letters) and the time of each run is taken, beside
# the same runs of a baseline build. Linear decoding shows as times that double with the size.
#
#   decode.sh BUILD [BASELINE_BUILD]
#
# BUILD and BASELINE_BUILD are build trees (their frontend/zdb-login.exe is run as zdb-get.exe). No server
# runs: the program decodes the form and then finds no public-session service, which ends the run. The
# request limits are raised so that every form is taken.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "Usage: $0 BUILD [BASELINE_BUILD]" >&2
  exit 2
fi
builds=("$1")
[ $# -ge 2 ] && builds+=("$2")

work=$(mktemp -d /tmp/mvdecodeXXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/registry" "$work/forms"
for mib in 1 2 4 8; do
  # yes ends on the broken pipe once head has enough, which is no failure here.
  { printf 'q='; yes '%41b+' | tr -d '\n' | head -c $(((mib << 20) - 2)) || true; } > "$work/forms/$mib"
done

# Seconds of one run of program on form, as a decimal.
run_once() {
  local program=$1 form=$2 start end
  start=$(date +%s%N)
  env -i MORVANE_REGISTRY="$work/registry" REQUEST_METHOD=POST CONTENT_LENGTH="$(stat -c %s "$form")" \
    MORVANE_MAX_REQUEST_BYTES=1073741824 MORVANE_MAX_VALUE_BYTES=1073741824 \
    "$program" < "$form" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}

labels=(build baseline)
printf '%-8s' "MiB"
for i in "${!builds[@]}"; do printf '%14s' "${labels[$i]}"; done
[ ${#builds[@]} -eq 2 ] && printf '%16s' "baseline/build"
echo
for mib in 1 2 4 8; do
  printf '%-8s' "$mib"
  times=()
  for i in "${!builds[@]}"; do
    mkdir -p "$work/${labels[$i]}/cgi-bin"
    program="$work/${labels[$i]}/cgi-bin/zdb-get.exe"
    ln -sf "$(cd "${builds[$i]}" && pwd)/frontend/zdb-login.exe" "$program"
    t=$(run_once "$program" "$work/forms/$mib")
    times+=("$t")
    printf '%13ss' "$t"
  done
  if [ ${#times[@]} -eq 2 ]; then
    printf '%16s' "$(awk -v a="${times[1]}" -v b="${times[0]}" 'BEGIN { printf "%.1f", a / b }')"
  fi
  echo
done

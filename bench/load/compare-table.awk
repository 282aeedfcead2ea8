# The table of compare.sh, from its figures: one line a load,
#   VARIANT WORKLOAD SESSIONS ROUND RPS P50 P99 FAILED REQUESTS CPU_LIGHTTPD CPU_CGI CPU_MORVANED CPU_MVCONND
# (CPU in ms a request), and one a system with logged-in sessions, VARIANT pss-idle 0 ROUND KB. Each cell is
# "median (min..max)" over the rounds; a ratio is taken within a round (against the floor at the same number
# of sessions: the trivial CGI, or lighttpd sending the file for the 10 MB object; or after against before)
# before the rounds are summed up.
#   awk -f compare-table.awk -v workloads=template,media -v sessions=1,10 FIGURES

function add(key, value) { values[key] = (key in values) ? values[key] " " value : value }

# "median (min..max)" of the values of key, printed with format.
function spread(key, format,    n, v, i, j, t, median) {
  if (!(key in values)) return "-"
  n = split(values[key], v, " ")
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  if (n == 1) return sprintf(format, median)
  return sprintf(format " (" format ".." format ")", median, v[1], v[n])
}

$2 == "pss-idle" { add($1 SUBSEP "pss", $5); next }
{
  key = $1 SUBSEP $2 SUBSEP $3
  rps[key, $4] = $5
  add(key SUBSEP "rps", $5)
  # 10 MB a request, as MB/s.
  if ($2 ~ /-10m$/) add(key SUBSEP "mbs", $5 * 10)
  add(key SUBSEP "p50", $6)
  add(key SUBSEP "p99", $7)
  failed[key] += $8
  for (i = 1; i <= 4; i++) add(key SUBSEP "cpu" i, $(9 + i))
  if ($4 > rounds) rounds = $4
}

# What a workload is held against: the 10 MB media object against lighttpd sending the same file, every
# other one against the trivial CGI.
function floor_of(workload) { return workload ~ /-10m$/ ? "static-10m" : "trivial" }

function row(variant, workload, n,    key, r, floor, ratio, versus) {
  key = variant SUBSEP workload SUBSEP n
  if (!((key SUBSEP "rps") in values)) return
  for (r = 1; r <= rounds; r++) {
    floor = rps["cgi" SUBSEP floor_of(workload) SUBSEP n, r]
    if ((key, r) in rps && floor > 0) add(key SUBSEP "ratio", rps[key, r] / floor)
    versus = rps["before" SUBSEP workload SUBSEP n, r]
    if (variant == "after" && (key, r) in rps && versus > 0) add(key SUBSEP "versus", rps[key, r] / versus)
  }
  printf "%-9s %4s %-6s | %-22s %-19s %-19s | %-22s %-22s %6d | %-19s %-19s %-19s %-19s\n", workload, n, variant,
    spread(key SUBSEP "rps", "%.0f"), spread(key SUBSEP "ratio", "%.2f"), spread(key SUBSEP "versus", "%.2f"),
    spread(key SUBSEP "p50", "%.1f"), spread(key SUBSEP "p99", "%.1f"), failed[key],
    spread(key SUBSEP "cpu1", "%.2f"), spread(key SUBSEP "cpu2", "%.2f"), spread(key SUBSEP "cpu3", "%.2f"),
    spread(key SUBSEP "cpu4", "%.2f")
  any_failed += failed[key]
}

# The median ratio to the trivial CGI of a variant's workload at n sessions, for the aims.
function aim(variant, workload, n, target,    key) {
  key = variant SUBSEP workload SUBSEP n SUBSEP "ratio"
  if (!(key in values)) return ""
  return sprintf("  %s at %s sessions, %s: %s x the trivial CGI (aim: %s or more)\n", workload, n, variant,
                 spread(key, "%.2f"), target)
}

END {
  count = split(sessions, counts, ",")
  split(workloads, kinds, ",")
  printf "%-9s %4s %-6s | %-22s %-19s %-19s | %-22s %-22s %6s | %-19s %-19s %-19s %-19s\n", "workload",
    "sess", "build", "requests/s", "x floor", "x before", "p50 ms", "p99 ms", "failed", "lighttpd ms/req",
    "CGI ms/req", "morvaned ms/req", "mvconnd ms/req"
  for (i = 1; i <= count; i++) row("cgi", "trivial", counts[i])
  for (i = 1; i <= count; i++) row("cgi", "static-10m", counts[i])
  for (k = 1; k in kinds; k++)
    for (i = 1; i <= count; i++) {
      row("before", kinds[k], counts[i])
      row("after", kinds[k], counts[i])
    }
  if (("before" SUBSEP "pss") in values || ("after" SUBSEP "pss") in values)
    printf "PSS of an idle logged-in mvconnd, kB (median of the system's sessions): before %s, after %s (aim: 500 or less)\n",
      spread("before" SUBSEP "pss", "%d"), spread("after" SUBSEP "pss", "%d")
  for (i = 1; i <= count; i++)
    for (v = 1; v <= 3; v++) {
      variant = v == 1 ? "cgi" : v == 2 ? "before" : "after"
      key = variant SUBSEP (v == 1 ? "static-10m" : "media-10m") SUBSEP counts[i] SUBSEP "mbs"
      if (key in values)
        printf "10 MB at %s connections, %s: %s MB/s\n", counts[i], v == 1 ? "lighttpd's file" : variant,
          spread(key, "%.0f")
    }
  print "Aims:"
  for (v = 1; v <= 2; v++) {
    variant = v == 1 ? "before" : "after"
    printf "%s", aim(variant, "template", 50, "0.9") aim(variant, "template", 1, "0.7")
    for (i = 1; i <= count; i++) printf "%s", aim(variant, "public-8", counts[i], "0.8")
  }
  if (any_failed > 0) {
    print "Some requests failed: the figures above do not stand for a sound run." > "/dev/stderr"
    exit 1
  }
}

# Generated sequences for the benchmarks; sourced by the scripts beside it.

# generate KIND COUNT: a sequence whose COUNT time lines run forward once
# round the day (several lines share a second at the larger sizes).
generate() {
  awk -v kind="$1" -v n="$2" 'BEGIN {
    print "t0: 200+10/20 pink/10"
    print "t1: 300+4/30 - bell500/10"
    print "t2: 150-2.5/25 pink/20"
    print "t3: 200+10/40"
    for (i = 0; i < n; i++) {
      s = int(i * 86400 / n)
      set = (kind == "equal" || kind == "mixed") ? int(i / 2) % 4 : i % 4
      slide = (kind == "slides" || (kind == "mixed" && i % 3 == 0)) ? " ->" : ""
      printf "%02d:%02d:%02d t%d%s\n", s / 3600, (s / 60) % 60, s % 60, set, slide
    }
  }'
}

# shellcheck shell=bash disable=SC2016  # the scripts' shell text is written unexpanded
# Sourced by the benchmark scripts in this folder: packet templates, cases whose commands run in
# fresh folders, alternating rounds under hyperfine, and the medians of those rounds.
#
# A case is a folder of small scripts. prepare.sh SRC DST makes a fresh source folder SRC of hard
# links to the case's template (so preparing writes no packet data), a fresh destination DST
# (empty, or hard links to a prefill template on the destination's file system), and syncs. Each
# command is NAME.sh SRC DST, run from SRC with bare names. No run reuses a folder and nothing is
# deleted between rounds: on ext4 without a journal, creating files right after deleting others
# costs up to twice as much, and that would be charged to whichever command ran next. After each
# round the page cache of its destinations is dropped (bench_evict_round), and a case's folders
# are removed in bulk when the case is done, both outside any timed section.

# bench_detach "$0" "$@": runs the calling script again in a session of its own, without a
# controlling terminal, and waits for it. With a terminal the program writes its lines there, not
# to the output hyperfine discards, so every run would also time the terminal. An interrupt
# (Ctrl-C, SIGINT, SIGTERM, SIGHUP) reaches this waiting parent, which passes it on as SIGTERM to
# the whole session (the script, hyperfine, the program and whatever else is running), so that
# the script's clean-up starts at once; the parent returns only when the script has ended, clean-up
# done, and then ends by the signal's exit code. The run itself is the same with or without a
# terminal.
bench_detach() {
  [[ -z ${FERROW_BENCH_DETACHED:-} ]] || return 0
  bench_signal=0
  # A background command of a script is in the script's process group, so setsid makes it a
  # session leader without forking: $! is the session, and its process group, to signal.
  FERROW_BENCH_DETACHED=1 setsid bash "$@" </dev/null &
  bench_session=$!
  trap 'bench_pass_on 130' INT
  trap 'bench_pass_on 143' TERM
  trap 'bench_pass_on 129' HUP
  local status
  while :; do
    status=0
    wait "$bench_session" || status=$?
    # wait also returns when a signal's trap has run; the script is then still cleaning up.
    kill -0 "$bench_session" 2>/dev/null || break
  done
  ((bench_signal == 0)) || exit "$bench_signal"
  exit "$status"
}

bench_pass_on() {
  bench_signal=$1
  kill -TERM -- "-$bench_session" 2>/dev/null || true
}

# bench_on_exit FUNCTION: FUNCTION runs when the script ends, also by SIGINT, SIGTERM or SIGHUP
# (ending with 130, 143 or 129); further signals are ignored while it runs, so that a second
# Ctrl-C cannot cut the clean-up short.
bench_on_exit() {
  # shellcheck disable=SC2064  # the function's name is fixed now
  trap "trap '' INT TERM HUP; $1" EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}

# bench_unmount DIR: unmounts DIR. A process that the interrupt has just ended may still hold a
# file there for a moment, so a busy file system is tried again for up to five seconds before it
# is detached lazily.
bench_unmount() {
  local tries=50
  while ((tries-- > 0)); do
    umount "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  umount -l "$1"
}

bench_need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null ||
      { echo "$0: $tool is missing (apt-get install -y hyperfine jq time)" >&2; exit 2; }
  done
}

# Fails unless DIR's path can be handed to hyperfine as one word.
bench_plain_path() {
  [[ $1 != *[[:space:]\'\"\\]* ]] || { echo "$0: no spaces or quotes in $1, please" >&2; exit 2; }
}

# "ext4 on /dev/vda, no journal": what a destination folder lies on.
bench_describe_fs() {
  local source fstype journal=""
  read -r source fstype < <(df --output=source,fstype "$1" | tail -n 1)
  if [[ $fstype == ext[34] ]]; then
    if compgen -G "/proc/fs/jbd2/${source##*/}-*" >/dev/null; then
      journal=", with a journal"
    else
      journal=", no journal"
    fi
  fi
  echo "$fstype on $source$journal"
}

# bench_template DIR COUNT SIZE [FIRST]: COUNT packets of SIZE random bytes, named in lower-case
# hexadecimal from FIRST (00000000.pkt upwards by default), so that the program's case-insensitive
# lookup has to match every upper-cased name. Written and synced before anything is timed.
bench_template() {
  local dir=$1 count=$2 size=$3 first=${4:-0}
  [[ -d $dir ]] && return
  mkdir -p "$dir"
  (cd "$dir" && head -c $((count * size)) /dev/urandom |
    split -b "$size" -a 8 --hex-suffixes="$first" --additional-suffix=.pkt - '')
  sync
}

# bench_no_sync FERROW DIR: sets no_sync to a prefix for a command line that runs FERROW with
# fsync, fdatasync and syncfs turned into no-ops that succeed at once, as if the data were on the
# disk already, and no_sync_how to how. A binary that calls them through the shared C library gets
# a preloaded library of no-ops (built in DIR; it costs nothing else). A static one gets strace's
# syscall injection, which stops the process at those calls only (a seccomp filter), but strace's
# start and each stop cost far more than a no-op (0.1 to 0.2 ms a call on the machine of
# README.md's figures), so that variant reads high. BENCH_NO_SYNC=strace forces the second way, to
# see what it adds. Without either way no_sync stays empty. with_sync is the matching prefix for
# the program as built: empty beside the preloaded library; beside strace's injection, strace
# tracing the same calls without changing them, so that the pair differs only in what the calls do.
# shellcheck disable=SC2034  # no_sync, no_sync_how and with_sync are for the caller
bench_no_sync() {
  local ferrow=$1 dir=$2 calls=fsync,fdatasync,syncfs
  no_sync="" no_sync_how="" with_sync=""
  # The symbols are read whole before they are searched: grep -q stopping at the first match
  # would end nm by SIGPIPE, and under pipefail the test would then fail now and then.
  local symbols
  symbols=$(nm -D --undefined-only "$ferrow" 2>/dev/null || true)
  if [[ ${BENCH_NO_SYNC:-} != strace ]] && grep -qwE 'fsync|fdatasync|syncfs' <<<"$symbols"; then
    printf '%s\n' 'extern "C" int fsync(int) { return 0; }' \
      'extern "C" int fdatasync(int) { return 0; }' 'extern "C" int syncfs(int) { return 0; }' \
      >"$dir/no_sync.cc"
    "${CXX:-c++}" -shared -fPIC -O2 -o "$dir/no_sync.so" "$dir/no_sync.cc"
    no_sync="LD_PRELOAD=$dir/no_sync.so"
    no_sync_how="a preloaded library"
  elif command -v strace >/dev/null; then
    with_sync="strace -f -qq --seccomp-bpf -o /dev/null -e trace=$calls"
    no_sync="$with_sync -e inject=$calls:retval=0"
    no_sync_how="strace's syscall injection"
  fi
}

# Builds, in DIR, the tool that drops the page cache of the files named on its input; sets
# bench_evict to it. bench_evict_also may name more files to drop after every round (the image
# behind a loop file system, say).
bench_build_evict() {
  cat >"$1/evict.cc" <<'EOF_EVICT'
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>

// Drops the cached pages of every file named on standard input, one a line.
int main() {
  std::string path;
  while (std::getline(std::cin, path)) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) return 1;
    close(fd);
  }
  return 0;
}
EOF_EVICT
  "${CXX:-c++}" -O2 -o "$1/evict" "$1/evict.cc"
  bench_evict=$1/evict
  bench_evict_also=()
}

# After a round, outside the timing: syncs, then drops the page cache of the round's destination
# files. Otherwise every round would fill pages that no round has used yet, and on a virtual
# machine the first touch of such a page can cost more than writing the data (here it tripled the
# time of writing 100 MB once a few GB had been written), charged to whichever command comes next.
bench_evict_round() {
  sync
  { find "$case_dst" -mindepth 2 -path "$case_dst/$1-*" -type f
    printf '%s\n' "${bench_evict_also[@]}"; } | sed '/^$/d' | "$bench_evict"
}

# bench_case NAME DIR TEMPLATE SRC_ROOT DST_ROOT [PREFILL]: starts a case whose scripts and results
# go into DIR, whose sources come from TEMPLATE and whose folders go under SRC_ROOT/NAME.src and
# DST_ROOT/NAME. Keep NAME short: the program takes output paths of at most 64 characters.
bench_case() {
  case_name=$1 case_dir=$2 case_template=$3 case_src=$4/$1.src case_dst=$5/$1 case_prefill=${6:-}
  case_commands=()
  case_rounds=0
  mkdir -p "$case_dir" "$case_src" "$case_dst"
  (cd "$case_template" && printf '%s\n' *.pkt | shuf --random-source=<(yes)) >"$case_dir/names"
  case_count=$(wc -l <"$case_dir/names")
  case_expected=$case_count
  [[ -z $case_prefill ]] || case_expected=$((case_count + $(find "$case_prefill" -type f | wc -l)))
  {
    echo 'set -e'
    printf 'cp -al %q "$1"\n' "$case_template"
    if [[ -n $case_prefill ]]; then printf 'cp -al %q "$2"\n' "$case_prefill"; else echo 'mkdir "$2"'; fi
    echo 'sync -f "$2"'
    echo 'sync'
  } >"$case_dir/prepare.sh"
}

# bench_command NAME CALLS LINE: adds a command to the case. LINE is shell text run from the source
# folder, in which "$d" is the destination and $p the packets: with CALLS=one, LINE runs once with
# every name; with CALLS=each, once per name, in the same order, stopping at the first failure.
bench_command() {
  local name=$1 calls=$2 line=$3 names packet
  case_commands+=("$name")
  {
    echo 'cd "$1" || exit 1'
    echo 'd=$2'
    if [[ $calls == one ]]; then
      names=$(tr '\n' ' ' <"$case_dir/names")
      echo "${line//'$p'/$names}"
    else
      while read -r packet; do echo "${line//'$p'/$packet} || exit 1"; done <"$case_dir/names"
    fi
  } >"$case_dir/$name.sh"
}

# Fails unless DST holds every packet, none hidden, and SRC none.
bench_verify() {
  local command=$1 src=$2 dst=$3 moved hidden left
  moved=$(find "$dst" -type f | wc -l)
  hidden=$(find "$dst" -type f -name '.*' | wc -l)
  left=$(find "$src" -type f | wc -l)
  if [[ $moved -ne $case_expected || $hidden -ne 0 || $left -ne 0 ]]; then
    echo "$0: $command in $case_name left $moved of $case_expected packets in $dst" \
      "($hidden hidden) and $left in $src" >&2
    exit 1
  fi
}

# One unmeasured run of every command, which must move every packet intact, or the figures mean
# nothing. It also warms the caches for the rounds.
bench_check() {
  local command sample k=0
  sample=$(head -n 1 "$case_dir/names")
  for command in "${case_commands[@]}"; do
    local src=$case_src/0-$k dst=$case_dst/0-$k
    sh "$case_dir/prepare.sh" "$src" "$dst"
    if ! sh "$case_dir/$command.sh" "$src" "$dst" 2>"$case_dir/$command.check.err"; then
      echo "$0: $command failed in $case_name:" >&2
      head -n 5 "$case_dir/$command.check.err" >&2
      exit 1
    fi
    bench_verify "$command" "$src" "$dst"
    cmp -s "$case_template/$sample" "$(find "$dst" -iname "$sample")" ||
      { echo "$0: $command changed $sample in $case_name" >&2; exit 1; }
    k=$((k + 1))
  done
  bench_evict_round 0
}

# bench_rounds ROUNDS: in every round each command runs once, timed by hyperfine after its own
# preparation (which hyperfine leaves out of the figure); the order turns by one place per round,
# so that drift in the machine and any after-effect of one command on the next hit all alike.
bench_rounds() {
  local rounds=$1 r i k n=${#case_commands[@]}
  for ((r = case_rounds + 1; r <= case_rounds + rounds; r++)); do
    local args=()
    for ((i = 0; i < n; i++)); do
      k=$(((i + r) % n))
      local src=$case_src/$r-$k dst=$case_dst/$r-$k
      args+=(--prepare "sh $case_dir/prepare.sh $src $dst"
        -n "${case_commands[k]}" "sh $case_dir/${case_commands[k]}.sh $src $dst")
    done
    hyperfine -N --style basic --runs 1 --export-json "$case_dir/round-$r.json" "${args[@]}" \
      >>"$case_dir/hyperfine.txt"
    jq -r '.results[] | .command as $c | .times[] | "\($c) \(.)"' "$case_dir/round-$r.json" \
      >>"$case_dir/times"
    for ((k = 0; k < n; k++)); do
      bench_verify "${case_commands[k]}" "$case_src/$r-$k" "$case_dst/$r-$k"
    done
    bench_evict_round "$r"
  done
  case_rounds=$((case_rounds + rounds))
}

# Removes the case's folders in bulk, then syncs, before anything else is timed.
bench_case_end() {
  rm -rf "$case_src" "$case_dst"
  sync
}

# bench_stat FILE COMMAND WHAT [SCALE]: WHAT (median, min or max) of COMMAND's figures in FILE
# (lines "command value"), times SCALE (1000 by default: seconds to milliseconds); empty when the
# file has no figure of COMMAND.
bench_stat() {
  [[ -f $1 ]] || return 0
  awk -v command="$2" '$1 == command { print $2 }' "$1" | sort -g |
    awk -v what="$3" -v scale="${4:-1000}" '{ v[NR] = $1 * scale } END {
      if (NR == 0) exit
      if (what == "min") print v[1]
      else if (what == "max") print v[NR]
      else if (NR % 2) print v[(NR + 1) / 2]
      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A figure with about three significant digits; empty stays empty.
bench_figure() {
  [[ -n $1 ]] || return 0
  awk -v x="$1" 'BEGIN {
    if (x >= 100) printf "%.0f", x; else if (x >= 10) printf "%.1f", x
    else if (x >= 1) printf "%.2f", x; else printf "%.3f", x }'
}

bench_ratio() {
  [[ -n $1 && -n $2 ]] || return 0
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

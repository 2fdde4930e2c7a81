#!/usr/bin/env bash
# The transfer and end-to-end tests, and two runs at once publishing the same names, with the
# output directory on real file systems: ext4, xfs and btrfs on loop devices, a tmpfs, and two
# sshfs mounts (hard links on, and off with -o disable_hardlink) served by a private sshd on
# 127.0.0.1 that this script starts and stops.
#
# Usage: tests/filesystems/run.sh BUILD_DIR     (as root; no terminal needed)
#   FERROW_FS_ONLY="xfs nolink" tests only those (ext4 xfs btrfs tmpfs sshfs nolink), and
#   GTEST_FILTER=... only some tests, when looking into a failure.
#
# Each file system is tested twice: once in place of /tmp as the scratch directories' first parent
# (FERROW_TEST_DIR) and once in place of /dev/shm as their second (FERROW_TEST_SECOND_DIR), so
# that between the two every test's output, whether a rename or a copy reaches it, lies on it
# (tests/support/scratch_dir.h). A test whose premise a file system cannot hold skips and says
# why; the skips are listed at the end. Then
# two runs at once publish the same names into an output directory on it (two_runs_test.sh),
# from spools on /dev/shm (copied) and from spools on it (renamed).
# Everything set up here (mounts, loop devices, sshd, scratch files) goes when the script ends,
# interrupted or not. Exits 0 when every test passed on every file system.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
ferrow=$build/ferrow
transfer_tests=$build/tests/transfer_tests
e2e_tests=$build/tests/e2e_tests
for program in "$ferrow" "$transfer_tests" "$e2e_tests"; do
  [ -x "$program" ] || { echo "run.sh: $program is not built" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "run.sh: mounting file systems needs root" >&2; exit 2; }

# Short paths: the program takes at most 79 characters of a packet's path.
scratch=$(mktemp -d /tmp/ffs.XXXXXX)
chmod 755 "$scratch"
mounts=()      # mount points, unmounted in reverse order
sshd_pid=""
made_run_sshd=no

cleanup() {
  set +e
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "${mounts[i]}"; then
      umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
    fi
  done
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  [ "$made_run_sshd" = yes ] && rmdir /run/sshd 2>/dev/null
  # Loop devices set up with mount -o loop are released with their last unmount.
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT
trap 'echo "run.sh: interrupted" >&2; exit 130' INT
trap 'echo "run.sh: terminated" >&2; exit 143' TERM HUP

# --- The file systems -----------------------------------------------------------------------

mount_image() {  # NAME TYPE SIZE MKFS...
  local name=$1 type=$2 size=$3
  shift 3
  truncate -s "$size" "$scratch/$name.img"
  "$@" "$scratch/$name.img" >/dev/null
  mkdir "$scratch/$name"
  mount -t "$type" -o loop "$scratch/$name.img" "$scratch/$name"
  mounts+=("$scratch/$name")
}

start_sshd() {
  local dir=$scratch/sshd port tries
  mkdir -m 700 "$dir"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
  cp "$dir/user_key.pub" "$dir/authorized_keys"
  if [ ! -d /run/sshd ]; then  # the privilege separation directory Debian's service makes
    mkdir -m 755 /run/sshd
    made_run_sshd=yes
  fi
  for ((tries = 0; tries < 20; tries++)); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue  # taken
    cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
    /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>>"$dir/sshd.log" &
    sshd_pid=$!
    cat >"$dir/ssh_config" <<EOF
Host ferrow-test
  HostName 127.0.0.1
  Port $port
  User root
  IdentityFile $dir/user_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
EOF
    local wait
    for ((wait = 0; wait < 50; wait++)); do
      kill -0 "$sshd_pid" 2>/dev/null || break
      if ssh -F "$dir/ssh_config" -s ferrow-test sftp </dev/null >/dev/null 2>&1; then
        echo "sshd on 127.0.0.1:$port"
        return 0
      fi
      sleep 0.1
    done
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=""
  done
  echo "run.sh: cannot start sshd:" >&2
  cat "$dir/sshd.log" >&2
  return 1
}

mount_sshfs() {  # NAME [OPTION]: the share at NAME, and at NAME.2 as a second machine sees it
  local name=$1 extra=${2:+,$2} view
  mkdir "$scratch/$name.export"
  for view in "$name" "$name.2"; do
    mkdir "$scratch/$view"
    # allow_other lets the tests' unprivileged users in; default_permissions has the kernel
    # check the mode bits, since the server side runs as root.
    sshfs -F "$scratch/sshd/ssh_config" -o "allow_other,default_permissions$extra" \
      "ferrow-test:$scratch/$name.export" "$scratch/$view" </dev/null
    mounts+=("$scratch/$view")
  done
}

echo "setting up in $scratch"
mount_image ext4 ext4 256M mkfs.ext4 -q -F
mount_image xfs xfs 512M mkfs.xfs -q -f
mount_image btrfs btrfs 256M mkfs.btrfs -q -f
mkdir "$scratch/tmpfs"
mount -t tmpfs -o size=256m,mode=755 tmpfs "$scratch/tmpfs"
mounts+=("$scratch/tmpfs")
start_sshd
mount_sshfs sshfs
mount_sshfs nolink disable_hardlink
file_systems=(${FERROW_FS_ONLY:-ext4 xfs btrfs tmpfs sshfs nolink})

# --- The tests ------------------------------------------------------------------------------

failed=()
skips="$scratch/skips"
: >"$skips"

# Runs one gtest program with the environment given; records its skips with their reasons.
run_gtest() {  # LABEL PROGRAM VAR=VALUE...
  local label=$1 program=$2 log
  shift 2
  log=$(mktemp "$scratch/log.XXXXXX")
  local rc=0
  # The limit only tells a hang from a slow mount: on sshfs without hard links every rename is four
  # round trips to the server, and the low-memory sweep of e2e_tests moves 3,000 packets a step
  # there, over ten minutes in all on our build machine.
  env "$@" timeout 1800 "$program" --gtest_color=no >"$log" 2>&1 </dev/null || rc=$?
  echo "  $(basename "$program"): $(grep -E '^\[ *(PASSED|FAILED|SKIPPED) *\] [0-9]+ tests?[,.]' "$log" |
    sed -E 's/^\[ *([A-Z]+) *\] ([0-9]+) .*/\2 \1/' | tr '\n' ' ' | tr A-Z a-z)(exit $rc)"
  # A skip prints "FILE:LINE: Skipped", the reason, then "[  SKIPPED ] Suite.Test".
  awk -v label="$label" '
    /: Skipped$/ { reason = ""; collecting = 1; next }
    /^\[  SKIPPED \] [A-Za-z]/ && collecting { sub(/^\[  SKIPPED \] /, ""); sub(/ \([0-9]+ ms\)$/, "");
      printf "%s: %s: %s\n", label, $0, reason; collecting = 0; next }
    collecting { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$log" >>"$skips"
  if [ "$rc" -ne 0 ]; then
    failed+=("$label $(basename "$program")")
    grep -E -A8 'Failure$' "$log" | sed 's/^/    /' | sed -n '1,80p'  # reads to the end: no broken pipe
    grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sed 's/^/    /'
  fi
}

started=$SECONDS
for fs in "${file_systems[@]}"; do
  dir=$scratch/$fs
  fs_started=$SECONDS
  echo "== $fs ($(stat -f -c %T "$dir"))"
  echo " in place of /tmp, $fs:"
  for program in "$transfer_tests" "$e2e_tests"; do
    run_gtest "$fs, first" "$program" FERROW_TEST_DIR="$dir"
  done
  echo " in place of /dev/shm, $fs:"
  for program in "$transfer_tests" "$e2e_tests"; do
    run_gtest "$fs, second" "$program" FERROW_TEST_SECOND_DIR="$dir"
  done
  mkdir "$dir/in"
  if ! bash "$here/two_runs_test.sh" "$ferrow" /dev/shm "$dir/in" 5; then
    failed+=("$fs two runs at once, copied")
  fi
  if ! bash "$here/two_runs_test.sh" "$ferrow" "$dir" "$dir/in" 5; then
    failed+=("$fs two runs at once, renamed")
  fi
  if [ -d "$scratch/$fs.2" ]; then  # a share: the second run on a second mount of it
    if ! bash "$here/two_runs_test.sh" "$ferrow" /dev/shm "$dir/in" 5 "$scratch/$fs.2/in"; then
      failed+=("$fs two runs at once, copied, from two mounts")
    fi
  fi
  rm -rf --one-file-system "${dir:?}/in"
  echo " ($((SECONDS - fs_started)) s)"
done

echo "== skipped, with the reason"
if [ -s "$skips" ]; then sed 's/^/  /' "$skips"; else echo "  none"; fi
echo "== $((SECONDS - started)) s in all"
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "every test passed on ${file_systems[*]}"

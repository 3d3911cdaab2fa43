#!/usr/bin/env bash
# The Debian packages as an administrator gets them: cpack makes them from the build (velmor-sndd,
# the gateway as a service with its tools; velmor-snd-common, what it shares with the window;
# velmor-snd, the window, when built with it), their names, fields and files are checked, lintian
# reviews them, an upgrade from the single package of before the split is tried in a scratch
# dpkg database, and the programs unpacked from them (dpkg-deb -x into a scratch root, never
# installed into this machine) answer --version and pass one key request in a private network
# namespace.
# Usage: deb_package.sh BUILD_DIR VERSION WITH_WINDOW(ON|OFF)
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
with_window=$3

if [ -z "${VELMOR_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
    exec unshare -n env VELMOR_IN_NETNS=1 bash "$0" "$@"
fi
for tool in cpack dpkg dpkg-deb lintian logrotate readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

# shellcheck source=../support/scratch.sh
. "$(dirname "$0")/../support/scratch.sh"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# --- The packages, made into a folder of their own so that nothing in the build tree is touched:
# the service's and the shared one always, the window's only with the window.
started=$SECONDS
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
echo "cpack -G DEB: $((SECONDS - started)) s"
declare -A deb=(
    [velmor-sndd]=$work/out/velmor-sndd_${version}_amd64.deb
    [velmor-snd-common]=$work/out/velmor-snd-common_${version}_all.deb
)
[ "$with_window" == ON ] && deb[velmor-snd]=$work/out/velmor-snd_${version}_amd64.deb
packages=("${!deb[@]}")
made=$(find "$work/out" -maxdepth 1 -name "*.deb" -printf "%f\n" | sort)
[ "$made" == "$(for package in "${packages[@]}"; do basename "${deb[$package]}"; done | sort)" ] ||
    fail "the packages made: $made"

# --- Their fields: the version is the project's, the dependencies come from the binaries and,
# between the packages, are on this very version. The service's package needs no graphical
# library: a server without a display takes it alone.
field() { dpkg-deb --field "${deb[$1]}" "$2"; }
has() { [[ ", $1," == *", $2"[\ ,]* ]]; }
common_here="velmor-snd-common (= $version)"
before_split="velmor-snd (<< $version)"
declare -A architecture=([velmor-sndd]=amd64 [velmor-snd-common]=all [velmor-snd]=amd64)
declare -A needed=(
    [velmor-sndd]="$common_here|libc6|libxml2|libsystemd0|libcpp-httplib0.11"
    [velmor-snd-common]=""
    [velmor-snd]="$common_here|libc6|libxml2|libcpp-httplib0.11|libqt6widgets6"
)
# Both packages that took files over from the single package before the split say so, so that
# dpkg hands them over (the settings file among them) instead of refusing to overwrite them.
declare -A takes_over=([velmor-sndd]=yes [velmor-snd-common]=yes [velmor-snd]=no)
for package in "${packages[@]}"; do
    [ "$(field "$package" Package)" == "$package" ] || fail "$package: Package: $(field "$package" Package)"
    [ "$(field "$package" Version)" == "$version" ] || fail "$package: Version: $(field "$package" Version)"
    [ "$(field "$package" Architecture)" == "${architecture[$package]}" ] ||
        fail "$package: Architecture: $(field "$package" Architecture)"
    depends=$(field "$package" Depends)
    IFS='|' read -r -a libraries <<<"${needed[$package]}"
    for library in "${libraries[@]}"; do
        has "$depends" "$library" || fail "$package: Depends lacks $library: $depends"
    done
    for relation in Breaks Replaces; do
        if [ "${takes_over[$package]}" == yes ]; then
            [ "$(field "$package" "$relation")" == "$before_split" ] ||
                fail "$package: $relation: '$(field "$package" "$relation")', not '$before_split'"
        else
            [ -z "$(field "$package" "$relation")" ] || fail "$package: $relation: $(field "$package" "$relation")"
        fi
    done
done
[[ "$(field velmor-sndd Depends)" != *libqt* ]] || fail "velmor-sndd depends on Qt: $(field velmor-sndd Depends)"
if [ "$with_window" == ON ]; then
    # An upgrade of the package that held the service before keeps it.
    has "$(field velmor-snd Recommends)" velmor-sndd || fail "velmor-snd: Recommends: $(field velmor-snd Recommends)"
fi

# --- Their files, exactly: nothing missing, nothing stray (no /usr/local, no test or load tools),
# each in one package only; each package with its own copyright and changelog.
declare -A expected=(
    [velmor-sndd]="etc/logrotate.d/velmor_sndd
usr/bin/keyreq
usr/bin/locksim
usr/bin/velmor_sndd
usr/lib/systemd/system/velmor_sndd.service
usr/lib/systemd/system/velmor_sndd.socket
usr/share/doc/velmor-sndd/changelog.gz
usr/share/doc/velmor-sndd/copyright
usr/share/lintian/overrides/velmor-sndd
usr/share/man/man1/keyreq.1.gz
usr/share/man/man1/locksim.1.gz
usr/share/man/man1/velmor_sndd.1.gz"
    [velmor-snd-common]="etc/velmor_snd.conf
usr/share/doc/velmor-snd-common/README.md
usr/share/doc/velmor-snd-common/changelog.gz
usr/share/doc/velmor-snd-common/copyright
usr/share/velmor-snd/grafana/velmor_snd.dashboard.json
usr/share/velmor-snd/prometheus/velmor_snd.rules.yml
$(cd "$(dirname "$0")/../.." && find docs -type f | sed 's|^|usr/share/doc/velmor-snd-common/|')"
    [velmor-snd]="usr/bin/velmor_snd
usr/share/applications/velmor_snd.desktop
usr/share/doc/velmor-snd/changelog.gz
usr/share/doc/velmor-snd/copyright
usr/share/lintian/overrides/velmor-snd
usr/share/man/man1/velmor_snd.1.gz
$(printf 'usr/share/icons/hicolor/%sx%s/apps/velmor_snd.png\n' 16 16 24 24 32 32 48 48 256 256)"
)
for package in "${packages[@]}"; do
    sort <<<"${expected[$package]}" >"$work/expected"
    dpkg-deb --contents "${deb[$package]}" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' |
        sort >"$work/files.$package"
    diff -u "$work/expected" "$work/files.$package" >&2 ||
        fail "$package's files differ from the expected (-expected +package)"
done
twice=$(sort "$work"/files.* | uniq -d)
[ -z "$twice" ] || fail "in more than one package: $twice"

# --- The control parts: the settings file is the shared package's conffile and the rotation rule
# the service's, both the administrator's; the service's package alone has maintainer scripts,
# and nothing enables the unit.
for package in "${packages[@]}"; do
    dpkg-deb --control "${deb[$package]}" "$work/control.$package"
done
declare -A conffiles=([velmor-sndd]=/etc/logrotate.d/velmor_sndd [velmor-snd-common]=/etc/velmor_snd.conf
    [velmor-snd]="")
for package in "${packages[@]}"; do
    shown=$(cat "$work/control.$package/conffiles" 2>/dev/null || true)
    [ "$shown" == "${conffiles[$package]}" ] || fail "$package: conffiles: $shown"
done
control=$work/control.velmor-sndd
for script in postinst prerm postrm; do
    [ -x "$control/$script" ] || fail "velmor-sndd: no executable $script"
    if grep -v '^ *#' "$control/$script" | grep -Eq '(systemctl|deb-systemd-helper)[^#]* (enable|start)\b'; then
        fail "$script enables or starts the service"
    fi
    for package in "${packages[@]}"; do
        [ "$package" == velmor-sndd ] || [ ! -e "$work/control.$package/$script" ] ||
            fail "$package has a $script"
    done
done

# The socket is handled with the service: a removal stops both, a purge forgets both.
grep -q '^ *deb-systemd-invoke stop velmor_sndd.socket velmor_sndd.service' "$control/prerm" ||
    fail "prerm does not stop the socket with the service"
grep -q '^ *deb-systemd-helper purge velmor_sndd.socket velmor_sndd.service' "$control/postrm" ||
    fail "postrm does not purge the socket with the service"
grep -q '^ *deb-systemd-helper update-state velmor_sndd.socket' "$control/postinst" ||
    fail "postinst does not make the socket known to deb-systemd-helper"
# An upgrade restarts the program, never the socket, whose queue holds the front desks meanwhile.
if grep -v '^ *#' "$control/postinst" | grep -Eq '(restart|stop)[^#]*velmor_sndd\.socket'; then
    fail "postinst restarts or stops the socket"
fi

# --- lintian over all of them: no error and no warning. Everything it still says is shown, the
# overridden tags with their reasons (packaging/debian/*/lintian-overrides).
started=$SECONDS
lintian --display-info --pedantic --show-overrides "${deb[@]}" >"$work/lintian.log" 2>&1 || true
echo "lintian: $((SECONDS - started)) s"
# (It warns on stderr when run as root; that is about this run, not the package.)
sed -e '/^running with root privileges/d' -e 's/^/lintian: /' "$work/lintian.log"
if grep -Eq '^[EW]: ' "$work/lintian.log"; then
    fail "lintian has errors or warnings"
fi

# --- A server's installation: the service's package and the shared one unpacked alone into a
# scratch root. No program there needs a Qt library, and each starts from there.
root=$work/root
for package in velmor-sndd velmor-snd-common; do
    dpkg-deb -x "${deb[$package]}" "$root"
done
bin=$root/usr/bin
for program in velmor_sndd locksim keyreq; do
    readelf -d "$bin/$program" >"$work/dynamic" || fail "readelf -d $program"
    grep -q '(NEEDED)' "$work/dynamic" || fail "$program: no NEEDED entries read"
    if grep '(NEEDED)' "$work/dynamic" | grep -qi 'libqt\|libgl\|libx11\|libwayland'; then
        fail "$program needs a graphical library: $(grep '(NEEDED)' "$work/dynamic")"
    fi
    "$bin/$program" --version >/dev/null || fail "$program --version, unpacked for a server: exit status $?"
done
unit=$root/usr/lib/systemd/system/velmor_sndd.service
# shellcheck disable=SC2016 # systemd expands the variable, not this script
grep -qx 'ExecStart=/usr/bin/velmor_sndd' "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
grep -qx 'LogsDirectory=velmor_sndd' "$unit" || fail "no LogsDirectory= for the log file and key record"
# The front-desk port is the socket unit's, which the service needs and which comes with it.
socket_unit=$root/usr/lib/systemd/system/velmor_sndd.socket
grep -qx 'Requires=velmor_sndd.socket' "$unit" && grep -qx 'Also=velmor_sndd.socket' "$unit" ||
    fail "the service does not bring its socket: $(grep -E '^(Requires|After|Also)=' "$unit")"
for setting in ListenStream=3000 BindIPv6Only=both Backlog=1024 WantedBy=sockets.target; do
    grep -qx "$setting" "$socket_unit" || fail "the socket unit lacks $setting"
done
# Both units as systemd reads them, installed side by side; the program they name is the
# unpacked one.
if command -v systemd-analyze >/dev/null; then
    mkdir "$work/units"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/units/velmor_sndd.service"
    cp "$socket_unit" "$work/units/"
    systemd-analyze verify --man=no "$work/units/velmor_sndd.service" \
        "$work/units/velmor_sndd.socket" >"$work/verify.log" 2>&1 &&
        ! grep -q 'velmor_sndd\.' "$work/verify.log" ||
        fail "systemd-analyze verify: $(cat "$work/verify.log")"
fi
# The rotation rule as logrotate reads it, run for real on files where the unit has them (here
# under a scratch root): both moved away, and the programs told to reopen them: the service, and
# an operator window writing there, but not one writing elsewhere (stand-ins named velmor_snd,
# which SIGHUP ends).
rule=$root/etc/logrotate.d/velmor_sndd
mkdir -p "$work/var/log/velmor_sndd" "$work/stand-in"
echo "line" >"$work/var/log/velmor_sndd/velmor_sndd.log"
echo "{}" >"$work/var/log/velmor_sndd/keys.jsonl"
cp "$(command -v sleep)" "$work/stand-in/velmor_snd"
"$work/stand-in/velmor_snd" 600 >>"$work/var/log/velmor_sndd/velmor_sndd.log" &
window_here=$!
"$work/stand-in/velmor_snd" 600 >/dev/null &
window_elsewhere=$!
sed -e "s|/var/log/|$work/var/log/|g" -e 's|systemctl kill .*|touch "'"$work"'/told"|' "$rule" >"$work/rule"
logrotate --force --state "$work/logrotate.state" "$work/rule" >"$work/logrotate.log" 2>&1 ||
    fail "logrotate: $(cat "$work/logrotate.log")"
for file in velmor_sndd.log keys.jsonl; do
    [ -f "$work/var/log/velmor_sndd/$file.1" ] && [ ! -e "$work/var/log/velmor_sndd/$file" ] ||
        fail "$file not moved away: $(ls "$work/var/log/velmor_sndd")"
done
[ -f "$work/told" ] || fail "logrotate did not tell the program to reopen its files"
# SIGHUP was sent before logrotate ended; the stand-in's end follows within moments.
timeout 10 tail --pid="$window_here" -f /dev/null || kill "$window_here"
status=0
wait "$window_here" || status=$?
[ "$status" -eq $((128 + 1)) ] || fail "the window writing there was not sent SIGHUP (status $status)"
kill -0 "$window_elsewhere" 2>/dev/null || fail "a window writing elsewhere was signalled"
kill "$window_elsewhere"
wait "$window_elsewhere" 2>/dev/null || true

# --- The window's package unpacked beside them, as a desk with a display has the three.
if [ "$with_window" == ON ]; then
    dpkg-deb -x "${deb[velmor-snd]}" "$root"
fi
# Each package's changelog is this version's (the source's, which all three come from).
for package in "${packages[@]}"; do
    top=$(gzip -dc "$root/usr/share/doc/$package/changelog.gz" | head -1)
    [[ "$top" == "velmor-snd ($version) "* ]] ||
        fail "$package: the changelog's latest entry is not $version: $top"
done

# --- An upgrade from the single package of before the split, in a scratch dpkg database (its
# own root; the maintainer scripts run outside a chroot with DPKG_ROOT set, and the service
# manager's commands are stand-ins that only note their calls). The old package is made of the
# same files under its one name. The new packages are unpacked while the old package is still
# there, as apt has dpkg do it (--auto-deconfigure): the service's package and the shared one
# first, which dpkg allows only for files they say they replace, then the window's package over
# the old one (or, built without it, the old one removed); then all are configured. The settings
# file an administrator changed stays as changed, now the shared package's conffile, and a
# purge of the window's package leaves it and the service alone.
upgrade=$work/upgrade
mkdir -p "$upgrade/old/DEBIAN" "$upgrade/root/var/lib/dpkg/info" "$upgrade/root/var/lib/dpkg/updates" \
    "$upgrade/stand-ins"
touch "$upgrade/root/var/lib/dpkg/status"
cp -a "$root/." "$upgrade/old/"
rm -r "$upgrade/old/usr/share/doc/velmor-sndd" "$upgrade/old/usr/share/doc/velmor-snd-common" \
    "$upgrade/old/usr/share/lintian/overrides/velmor-sndd"
printf '%s\n' "Package: velmor-snd" "Version: 1.0.0" "Architecture: amd64" \
    "Maintainer: $(field velmor-sndd Maintainer)" "Description: the single package of before the split" \
    >"$upgrade/old/DEBIAN/control"
printf '%s\n' /etc/logrotate.d/velmor_sndd /etc/velmor_snd.conf >"$upgrade/old/DEBIAN/conffiles"
cp "$control/postinst" "$control/prerm" "$control/postrm" "$upgrade/old/DEBIAN/"
dpkg-deb --build --root-owner-group "$upgrade/old" "$upgrade/old.deb" >/dev/null
for command in systemctl deb-systemd-helper deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$command" "$upgrade/calls" >"$upgrade/stand-ins/$command"
    chmod +x "$upgrade/stand-ins/$command"
done
in_scratch_dpkg() {
    PATH=$upgrade/stand-ins:$PATH dpkg --root="$upgrade/root" --log="$upgrade/dpkg.log" \
        --force-script-chrootless --force-not-root --force-depends --auto-deconfigure "$@" \
        </dev/null >>"$upgrade/out" 2>&1 || fail "dpkg $*: $(cat "$upgrade/out")"
}
in_scratch_dpkg --install "$upgrade/old.deb"
echo "link-host = 10.1.2.3" >>"$upgrade/root/etc/velmor_snd.conf"
: >"$upgrade/calls"
in_scratch_dpkg --unpack "${deb[velmor-snd-common]}" "${deb[velmor-sndd]}"
if [ "$with_window" == ON ]; then
    in_scratch_dpkg --unpack "${deb[velmor-snd]}"
else
    in_scratch_dpkg --remove velmor-snd
fi
in_scratch_dpkg --configure --pending
owner() { dpkg-query --admindir="$upgrade/root/var/lib/dpkg" --search "$1" | sed 's/: .*//'; }
for pair in /etc/velmor_snd.conf:velmor-snd-common /etc/logrotate.d/velmor_sndd:velmor-sndd \
    /usr/bin/velmor_sndd:velmor-sndd; do
    [ "$(owner "${pair%%:*}")" == "${pair#*:}" ] ||
        fail "after the upgrade ${pair%%:*} is $(owner "${pair%%:*}")'s"
done
if [ "$with_window" == ON ]; then
    in_scratch_dpkg --purge velmor-snd
    if grep -q 'purge' "$upgrade/calls"; then
        fail "the window's purge purged the service's units: $(cat "$upgrade/calls")"
    fi
fi
for file in etc/velmor_snd.conf etc/logrotate.d/velmor_sndd usr/bin/velmor_sndd \
    usr/lib/systemd/system/velmor_sndd.service; do
    [ -f "$upgrade/root/$file" ] || fail "/$file gone after the upgrade and the window's removal"
done
[ "$(tail -1 "$upgrade/root/etc/velmor_snd.conf")" == "link-host = 10.1.2.3" ] ||
    fail "the changed settings file was not kept: $(tail -3 "$upgrade/root/etc/velmor_snd.conf")"

# --- The unpacked programs: every program tells the package's version (the window's without a
# display too), and its manual lists every option its --help lists and names the other programs.
programs=(velmor_sndd locksim keyreq)
[ "$with_window" == ON ] && programs+=(velmor_snd)
for program in "${programs[@]}"; do
    shown=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --version) ||
        fail "$program --version: exit status $?"
    [ "$shown" == "$program $version" ] || fail "$program --version: $shown"
    gzip -dc "$root/usr/share/man/man1/$program.1.gz" >"$work/$program.1"
    options=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "$program --help lists no option"
    for option in $options; do
        # As roff writes it (\-\-key\-count), not the start of a longer option.
        written=${option//-/\\\\-}
        grep -Eq -- "$written"'(\\[^-]|[^a-z\\]|$)' "$work/$program.1" ||
            fail "$program(1) lacks $option, which $program --help lists"
    done
    see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$work/$program.1")
    for other in "${programs[@]}" velmor_snd; do
        [ "$other" == "$program" ] || [[ "$see_also" == *".BR $other (1)"* ]] ||
            fail "$program(1) does not name $other under SEE ALSO"
    done
done
# The settings file as shipped (every setting commented out with its default) is fine, and every
# setting in it once uncommented is accepted (exit 1 at most: its example listen address and
# /var/log/velmor_sndd are not this machine's).
settings=$root/etc/velmor_snd.conf
"$bin/velmor_sndd" --config "$settings" --check >/dev/null || fail "the shipped settings file"
[ "$(grep -c '^[a-z]' "$settings")" -eq 0 ] || fail "a setting not commented out: $(grep '^[a-z]' "$settings")"
sed 's/^#\([a-z]\)/\1/' "$settings" >"$work/uncommented.conf"
status=0
"$bin/velmor_sndd" --config "$work/uncommented.conf" --check >/dev/null || status=$?
[ "$status" -le 1 ] || fail "the shipped settings, uncommented: exit status $status"

# --- One key request from the unpacked keyreq through the unpacked velmor_sndd to the unpacked
# locksim, on their fixed ports, which only a private network namespace has free.
if [ -z "${VELMOR_IN_NETNS:-}" ]; then
    echo "SKIP: cannot make a private network namespace here (needs root) for the key request"
    exit 77
fi
ip link set lo up
mkfifo "$work/locksim.out" "$work/gateway.err"
"$bin/locksim" >"$work/locksim.out" &
exec 3<"$work/locksim.out"
IFS= read -r -t 30 -u 3 line || fail "locksim did not start"
[ "$line" == "locksim: listening on 127.0.0.1:8264" ] || fail "locksim: $line"
"$bin/velmor_sndd" >"$work/gateway.out" 2>"$work/gateway.err" &
gateway=$!
exec 4<"$work/gateway.err"
while IFS= read -r -t 30 -u 4 line; do
    echo "velmor_sndd: ${line#velmor_sndd: }"
    [ "$line" == "velmor_sndd: connected to the lock system at 127.0.0.1:8264" ] && break
done
[ "${line:-}" == "velmor_sndd: connected to the lock system at 127.0.0.1:8264" ] ||
    fail "velmor_sndd did not connect to locksim"
answer=$("$bin/keyreq" --room 1110 --timeout 20000) || fail "keyreq: exit status $?, answer [$answer]"
[ "$answer" == '<?xml version="1.0" encoding="UTF-8"?> <keyanswer res-code="0" text=""/>' ] ||
    fail "answer: $answer"
kill -TERM "$gateway"
status=0
wait "$gateway" || status=$?
[ "$status" -eq 0 ] || fail "velmor_sndd exit status after SIGTERM: $status"
grep -q "^Room = \[1110 *\] " "$work/gateway.out" || fail "no summary line in the log: $(cat "$work/gateway.out")"
echo "PASS"

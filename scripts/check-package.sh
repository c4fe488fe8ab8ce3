#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh in a tree unpacked from git archive, checks it
# with lintian (any error or warning fails), installs it on this machine, checks what it installed
# (desktop entry and AppStream metainfo validated) and that the installed program starts, and
# removes the package again. Installing needs root or password-less sudo; without them, or while a
# kelmora package is installed already, the check is skipped with a message.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Inside the test run's build tree, so that runs with their own build trees do not share one.
work=${KELMORA_PKG_BUILD_DIR:-${KELMORA_BUILD_DIR:-$root/build}/package}

fail() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        sudo=(sudo -n)
    else
        echo "check-package: SKIPPED: installing the package needs root or password-less sudo" >&2
        exit 0
    fi
fi

# Built from a tree unpacked from git archive, of the files as they are now (as git add takes
# them), and with a umask of 0002: files 0664, folders 0775, which the package must not keep.
source=$work/source index=$work/git-index
rm -rf "$source" "$index"
mkdir -p "$source"
GIT_INDEX_FILE=$index git -C "$root" add -A
tree=$(GIT_INDEX_FILE=$index git -C "$root" write-tree)
rm "$index"
deb=$(
    umask 0002
    git -C "$root" archive "$tree" | tar -x -C "$source"
    KELMORA_PKG_BUILD_DIR=$work/build "$source/scripts/package.sh"
)
echo "check-package: built $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt5widgets5 libcurl4 libxml2; do
    [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done
# Informational and pedantic tags are shown too, but only errors and warnings fail.
lintian --pedantic --display-info --fail-on error,warning "$deb" ||
    fail "lintian reports errors or warnings on $(basename "$deb")"
echo "check-package: lintian: no error or warning"

# The package is installed system-wide: one check at a time on this machine.
exec 9>/tmp/kelmora-check-package.lock
flock 9
if dpkg-query -W -f='${Status}' kelmora 2>/dev/null | grep -q 'install ok installed'; then
    echo "check-package: SKIPPED: a kelmora package is installed already; remove it to run the check" >&2
    exit 0
fi

apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
app_pid=
log=$(mktemp)
cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    "${apt[@]}" purge kelmora >/dev/null 2>&1 || true
    rm -f "$log"
}
trap cleanup EXIT
"${apt[@]}" install --no-install-recommends "$deb" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "apt-get install $deb"
}

app_id=org.kelmora.Kelmora
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
icons=/usr/share/icons/hicolor
files=(/usr/bin/kelmora /usr/share/man/man1/kelmora.1.gz "$desktop" "$metainfo"
       "$icons/scalable/apps/kelmora.svg" /usr/share/doc/kelmora/copyright
       /usr/share/doc/kelmora/changelog.gz /usr/bin/kelmora-cli
       /usr/share/man/man1/kelmora-cli.1.gz
       "$(pkg-config --variable=completionsdir bash-completion)/kelmora-cli"
       /usr/share/zsh/vendor-completions/_kelmora-cli
       /usr/share/fish/vendor_completions.d/kelmora-cli.fish)
for file in "${files[@]}"; do
    dpkg -S "$file" >/dev/null 2>&1 || fail "the package did not install $file"
done
for size in 16 22 24 32 48 64 128 256; do
    cmp -s "$icons/${size}x${size}/apps/kelmora.png" "$root/resources/icons/kelmora-$size.png" ||
        fail "the installed ${size}x${size} icon is not resources/icons/kelmora-$size.png"
done
cmp -s "$icons/scalable/apps/kelmora.svg" "$root/resources/kelmora.svg" ||
    fail "the installed scalable icon is not resources/kelmora.svg"

# Not a word from desktop-file-validate, not even a hint.
report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] ||
    fail "desktop-file-validate $desktop: $report"
# --strict fails on anything above a pedantic hint; the hints are shown.
appstreamcli validate --pedantic --no-net --strict "$metainfo" ||
    fail "appstreamcli validate $metainfo"
/usr/bin/kelmora-cli --help >/dev/null || fail "kelmora-cli --help"
version=$(/usr/bin/kelmora-cli --version) || fail "kelmora-cli --version"
[ "$version" = "kelmora-cli $(dpkg-deb -f "$deb" Version)" ] ||
    fail "kelmora-cli --version says \"$version\""
# Each shell finds the completion where it looks, by itself.
bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader kelmora-cli
         complete -p kelmora-cli' 2>/dev/null | grep _kelmora_cli >/dev/null ||
    fail "bash-completion does not load the completion of kelmora-cli"
[ "$(zsh -fc 'autoload -U compinit && compinit -u -D && print -r -- ${_comps[kelmora-cli]}')" = \
    _kelmora-cli ] || fail "zsh's compinit does not find _kelmora-cli"
fish -c 'complete -C "kelmora-cli "' | grep '^numbers' >/dev/null ||
    fail "fish does not complete kelmora-cli"

# Returns once the program $app_pid (named $1) waits in its event loop: its platform plugin is
# loaded and it sleeps. Fails, with its log and exit status, when it ends by itself.
wait_in_event_loop() {
    for _ in $(seq 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        if grep -q libqoffscreen "/proc/$app_pid/maps" 2>/dev/null &&
            [ "$(cut -d' ' -f3 "/proc/$app_pid/stat" 2>/dev/null)" = S ]; then
            return 0
        fi
        sleep 0.1
    done
    if ! kill -0 "$app_pid" 2>/dev/null; then
        status=0
        wait "$app_pid" || status=$?
        app_pid=
        cat "$log" >&2
        fail "the installed $1 ended by itself (exit status $status)"
    fi
    fail "the installed $1 did not reach its event loop within 20 s"
}
stop_app() {
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# The window opens and waits for the user; it must still be running when it is stopped.
QT_QPA_PLATFORM=offscreen /usr/bin/kelmora >"$log" 2>&1 &
app_pid=$!
wait_in_event_loop kelmora
stop_app

# A bad setting is written to standard error and shown in a box, which waits for the user (the
# tests close it and see exit status 2).
KELMORA_SITE=http://bad QT_QPA_PLATFORM=offscreen /usr/bin/kelmora >"$log" 2>&1 &
app_pid=$!
wait_in_event_loop "kelmora with KELMORA_SITE=http://bad"
stop_app
grep -qx 'kelmora: KELMORA_SITE "http://bad" must start with https://' "$log" ||
    fail "KELMORA_SITE=http://bad kelmora did not say why: $(cat "$log")"

"${apt[@]}" purge kelmora >"$log" 2>&1 || {
    cat "$log" >&2
    fail "apt-get purge kelmora"
}
[ ! -e /usr/bin/kelmora ] || fail "/usr/bin/kelmora is left after removing the package"
echo "check-package: passed: $(basename "$deb") installs, starts and removes cleanly"

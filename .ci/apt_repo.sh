#!/usr/bin/env bash
# CI: the apt repository a fleet of benches installs from, end to end. From
# the packages CI built (the folders given: build-package, build-arm64,
# build-armhf, the Debian 13 build's), packaging/apt/make_repo.sh writes the
# repository with a throwaway key made for this run; its refusals of bad input
# are checked; two runs over the same packages give the same pool and indexes.
# Then a clean root of each release (bookworm, trixie) adds the repository as
# the README says, served over loopback by Python's http.server, and apt:
# installs that release's packages, never sees the other release's, refuses a
# repository signed with another key, an unsigned one and a tampered package,
# and upgrades to a later version. Each refusal's apt lines are printed.
# Usage: .ci/apt_repo.sh DIR... Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

fail() {
    echo "apt repository check: $*" >&2
    exit 1
}
[ $# -ge 1 ] || {
    echo "usage: .ci/apt_repo.sh DIR... (folders holding the built .deb files)" >&2
    exit 2
}

apt-get update
apt-get install -y $(sh .ci/packages apt_repo)
echo "apt repository check: host packages in place (at $SECONDS s)"

work=$(mktemp -d /tmp/vobrel-apt.XXXXXX)
root=
server=
# shellcheck source=.ci/clean_root.sh
. .ci/clean_root.sh
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    [ -z "$root" ] || clean_root_remove
    for h in "$work"/gpg-*; do
        [ ! -d "$h" ] || gpgconf --homedir "$h" --kill all 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
make_repo=$PWD/packaging/apt/make_repo.sh
refusals=$work/refusals

# reversion DEB VERSION OUTDIR [ENTRY]: a copy of DEB as version VERSION in
# OUTDIR; with ENTRY, its changelog gets an entry for VERSION saying ENTRY, as
# a rebuild from a tree with that changelog entry would.
reversion() {
    local deb=$1 version=$2 out=$3 entry=${4:-} x name arch dist log
    x=$work/unpacked
    rm -rf "$x"
    dpkg-deb -R "$deb" "$x"
    name=$(dpkg-deb -f "$deb" Package)
    arch=$(dpkg-deb -f "$deb" Architecture)
    sed -i "s/^Version: .*/Version: $version/" "$x/DEBIAN/control"
    log=$x/usr/share/doc/$name/changelog.gz
    if [ -n "$entry" ]; then
        case $version in
        *+deb12u*) dist=bookworm ;;
        *) dist=trixie ;;
        esac
        {
            printf '%s (%s) %s; urgency=medium\n\n  * %s\n\n -- %s  %s\n\n' "$name" "$version" "$dist" \
                "$entry" "$(dpkg-deb -f "$deb" Maintainer)" "$(date -u -R)"
            zcat "$log"
        } | gzip -9n >"$log.new"
        mv "$log.new" "$log"
        (cd "$x" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort | xargs md5sum) \
            >"$x/DEBIAN/md5sums"
    fi
    dpkg-deb --root-owner-group -b "$x" "$out/${name}_${version}_$arch.deb" >/dev/null
}

# --- The packages of this commit, one for each release ----------------------
mkdir "$work/v1" "$work/v2"
for dir; do
    for deb in "$dir"/*.deb; do
        [ -f "$deb" ] || continue
        version=$(dpkg-deb -f "$deb" Version)
        case $version in
        *+deb12u[0-9]* | *+deb13u[0-9]*) cp "$deb" "$work/v1/" ;;
        *)
            # A build that names no release yet: test copies for both.
            echo "test copies of $(basename "$deb") as $version+deb12u1 and $version+deb13u1 (its version names no release)"
            reversion "$deb" "$version+deb12u1" "$work/v1"
            reversion "$deb" "$version+deb13u1" "$work/v1"
            ;;
        esac
    done
done
ls "$work/v1"
# The later version of this machine's two (the benches' architecture): the
# next update of each release, with its changelog entry.
for deb in "$work"/v1/*_"$(dpkg --print-architecture)".deb; do
    version=$(dpkg-deb -f "$deb" Version)
    n=${version##*u}
    reversion "$deb" "${version%u*}u$((n + 1))" "$work/v2" "Test update: the same program, a later version."
done

# --- Keys: the team's (for this run) and another --------------------------------
newkey() {
    mkdir -m 700 "$work/gpg-$1"
    GNUPGHOME=$work/gpg-$1 gpg --batch --passphrase '' --quick-gen-key "$2" ed25519 "${3:-sign}" never 2>/dev/null
    GNUPGHOME=$work/gpg-$1 gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}
team=$(newkey team 'VOBREL CI throwaway key <ci@vobrel.example>')
other=$(newkey other 'Another team <other@vobrel.example>')
certonly=$(newkey certonly 'A key that only certifies <cert@vobrel.example>' cert)
export GNUPGHOME=$work/gpg-team
echo "team key $team, another key $other"

# --- The folder served to the roots ---------------------------------------------
mkdir "$work/serve"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/serve" 0 >"$work/http.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$work/http.log")
    [ -z "$port" ] || break
    kill -0 "$server" 2>/dev/null || fail "http.server ended: $(cat "$work/http.log")"
    sleep 0.1
done
[ -n "$port" ] || fail "http.server did not say its port"
url=http://127.0.0.1:$port/repo
serve() { ln -sfn "../$1" "$work/serve/repo"; }

# --- The repositories -------------------------------------------------------------
cd "$work"
bash "$make_repo" --url "$url" repo-v1 v1/*.deb
bash "$make_repo" --url "$url" repo-v2 v2/*.deb
for v in v1 v2; do
    GNUPGHOME=$work/gpg-other bash "$make_repo" --url "$url" repo-$v-other-key $v/*.deb
    bash "$make_repo" --unsigned --url "$url" repo-$v-unsigned $v/*.deb
done
cp -a repo-v2 repo-v2-tampered
for deb in repo-v2-tampered/pool/main/v/vobrel-ffc-test/*_"$(dpkg --print-architecture)".deb; do
    python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(2000); b = f.read(1); f.seek(2000); f.write(bytes([b[0] ^ 1]))' "$deb"
done

# Both releases, every architecture, both packages, each of its own release.
for rel in bookworm trixie; do
    case $rel in bookworm) n=12 ;; trixie) n=13 ;; esac
    for arch in amd64 arm64 armhf; do
        index=repo-v1/dists/$rel/main/binary-$arch/Packages
        got=$(awk '/^Package:/ { p = $2 } /^Version:/ { print p, $2 }' "$index" | LC_ALL=C sort)
        want=$(printf '%s\n' vobrel-ffc-test vobrel-stand-in-cameras)
        [ "$(cut -d' ' -f1 <<<"$got")" = "$want" ] || fail "$index lists: $got"
        if grep -v "+deb${n}u[0-9]*$" <<<"$got"; then fail "$index lists another release's version"; fi
    done
done

# --- make_repo refuses bad input: one line, its status --------------------------
# refuses STATUS PATTERN COMMAND...: COMMAND prints one line matching PATTERN
# and ends with STATUS.
refuses() {
    local want=$1 pattern=$2 status=0 out
    shift 2
    out=$("$@" 2>&1) || status=$?
    echo "make_repo refusal (status $status): $out"
    [ "$status" = "$want" ] && [ "$(wc -l <<<"$out")" = 1 ] && grep -Eq -- "$pattern" <<<"$out" ||
        fail "wanted one line matching '$pattern' and status $want from: $*"
}
mkdir stray && : >stray/index.html
refuses 2 'no signing key: set VOBREL_REPO_KEY' env -u GNUPGHOME -u VOBREL_REPO_KEY bash "$make_repo" fresh v1/*.deb
refuses 3 'no package file v1/missing.deb' bash "$make_repo" fresh v1/*.deb v1/missing.deb
refuses 3 'is not a Debian package' bash "$make_repo" fresh v1/*.deb "$make_repo"
mkdir plain
reversion "$(ls v1/vobrel-ffc-test_*.deb | head -n 1)" 1.0.0 plain
refuses 3 'version 1.0.0 names no release' bash "$make_repo" fresh v1/*.deb plain/*.deb
refuses 4 "key $other cannot sign: no secret key" env VOBREL_REPO_KEY="$other" bash "$make_repo" fresh v1/*.deb
refuses 4 "key $certonly cannot sign: " env GNUPGHOME="$work/gpg-certonly" VOBREL_REPO_KEY="$certonly" \
    bash "$make_repo" fresh v1/*.deb
refuses 5 "signed by $other, not by $team" bash "$make_repo" repo-v2-other-key v2/*.deb
refuses 5 "signed by no key, not by $team" bash "$make_repo" repo-v2-unsigned v2/*.deb
refuses 5 'holds index.html' bash "$make_repo" stray v1/*.deb
[ ! -e fresh ] || fail "a refused run left fresh/ behind"
for f in .*.new.*; do [ ! -e "$f" ] || fail "a run left its new folder $f behind"; done

# --- The same packages, the same key: the same repository -------------------------
# (but for the Release files' Date: reprepro takes the time of the run, and
# their signatures: OpenPGP signs the time too)
bash "$make_repo" --url "$url" repo-v1-again v1/*.deb
differ=$(diff -rq repo-v1 repo-v1-again || true)
if grep '^Only in' <<<"$differ"; then fail "two runs over the same packages give other files"; fi
differ=$(awk '{ print $2 }' <<<"$differ" | sed 's|^repo-v1/||')
echo "two runs over the same packages differ in: $(tr '\n' ' ' <<<"${differ:-nothing}")"
for f in $differ; do
    case $f in
    dists/*/InRelease | dists/*/Release.gpg) ;;
    dists/*/Release)
        d=$(diff "repo-v1/$f" "repo-v1-again/$f" | grep '^[<>]' | grep -v '^[<>] Date: ' || true)
        [ -z "$d" ] || fail "$f differs in more than its Date: $d"
        ;;
    *) fail "two runs over the same packages give another $f" ;;
    esac
done
[ "$(find repo-v1/pool -name '*.deb' | wc -l)" = 12 ] || fail "repo-v1 does not hold 12 packages"
# Writing over its own repository with its key is what publishing does.
bash "$make_repo" --url "$url" repo-v1-again v2/*.deb
[ "$(cd repo-v1-again/pool && find . -name '*.deb' | LC_ALL=C sort)" = "$(cd repo-v2/pool && find . -name '*.deb' | LC_ALL=C sort)" ] ||
    fail "the repository written over holds other packages than the later ones"
cd - >/dev/null

# --- A bench of each release --------------------------------------------------------
# inapt COMMAND...: apt in the root, its output kept in $work/apt.out
# and printed; returns apt's status.
inapt() {
    local status=0
    inroot "$@" >"$work/apt.out" 2>&1 || status=$?
    sed 's/^/    | /' "$work/apt.out"
    return "$status"
}
# refused WHAT STATUS PATTERN...: apt's last command ended with STATUS and
# printed each PATTERN; its E:, W: and Err: lines go to the log and the
# summary.
refused() {
    local what=$1 want=$2 status=$3 p
    shift 3
    [ "$status" = "$want" ] || fail "$what: apt ended with status $status, not $want"
    for p; do
        grep -Eq -- "$p" "$work/apt.out" || fail "$what: apt did not say '$p'"
    done
    {
        echo "$what (apt status $status):"
        grep -E '^(E|W|Err):|NO_PUBKEY|Missing key|Hash Sum|Hashes of|^ *- [A-Za-z0-9]+:' "$work/apt.out" | sed 's/^/  /'
    } | tee -a "$refusals"
}
installed() { inroot dpkg-query -W -f '${Version}' "$1"; }

bench() {
    local rel=$1 n v1 v2 status
    case $rel in bookworm) n=12 ;; trixie) n=13 ;; esac
    v1=$(dpkg-deb -f "$(ls "$work"/v1/vobrel-ffc-test_*+deb"$n"u*_"$(dpkg --print-architecture)".deb)" Version)
    v2=$(dpkg-deb -f "$(ls "$work"/v2/vobrel-ffc-test_*+deb"$n"u*_"$(dpkg --print-architecture)".deb)" Version)
    echo "--- a $rel bench: $v1, then $v2 (at $SECONDS s)"
    root=$(mktemp -d /tmp/vobrel-root.XXXXXX)
    release=$rel clean_root_unpack
    # The README's three lines, in a copy of the repository folder on the bench.
    mkdir "$root/tmp/vobrel"
    cp "$work/repo-v1/vobrel.gpg" "$root/tmp/vobrel/"
    cp -r "$work/repo-v1/bookworm" "$work/repo-v1/trixie" "$root/tmp/vobrel/"
    inroot sh -c 'cd /tmp/vobrel &&
        install -m 644 vobrel.gpg /etc/apt/keyrings/vobrel.gpg &&
        install -m 644 "$(. /etc/os-release && echo "$VERSION_CODENAME")"/vobrel.sources /etc/apt/sources.list.d/'
    # A bench that never had the repository refuses it signed with another
    # key or unsigned.
    serve repo-v1-other-key
    status=0 && inapt apt-get update || status=$?
    refused "new $rel bench, Release signed with another key" 100 "$status" \
        "E: The repository '$url $rel InRelease' is not signed" "NO_PUBKEY ${other:24}|Missing key $other"
    serve repo-v1-unsigned
    status=0 && inapt apt-get update || status=$?
    refused "new $rel bench, repository with no signature" 100 "$status" "E: The repository '$url $rel Release' is not signed"
    inroot apt-cache madison vobrel-ffc-test | grep . && fail "$rel: apt offers the package of a repository it refused"

    serve repo-v1
    inapt apt-get update || fail "$rel: apt-get update failed"
    grep -q "^Get:[0-9]* $url $rel InRelease" "$work/apt.out" || fail "$rel: apt did not fetch $url's InRelease"
    if grep -E '^(W|E):' "$work/apt.out"; then fail "$rel: apt-get update warned"; fi
    inapt apt-get install -y vobrel-ffc-test vobrel-stand-in-cameras || fail "$rel: apt-get install failed"
    [ "$(installed vobrel-ffc-test)" = "$v1" ] && [ "$(installed vobrel-stand-in-cameras)" = "${v1}" ] ||
        fail "$rel: installed $(installed vobrel-ffc-test) and $(installed vobrel-stand-in-cameras), not $v1"

    # Only its own release's version is offered.
    for p in vobrel-ffc-test vobrel-stand-in-cameras; do
        inapt apt-cache policy "$p"
        offered=$(inroot apt-cache madison "$p" | awk -F' [|] ' '{ print $2 }')
        [ "$offered" = "$v1" ] || fail "$rel: apt offers $p $offered, not $v1 alone"
    done
    inapt apt-cache policy
    grep -q "release o=VOBREL,n=$rel,l=VOBREL camera test,c=main,b=$(dpkg --print-architecture)" "$work/apt.out" ||
        fail "$rel: apt-cache policy does not show the VOBREL $rel release"
    if grep -E "/repo (bookworm|trixie)" "$work/apt.out" | grep -v "/repo $rel"; then fail "$rel: apt reads another release"; fi

    # Signed with another key, or not at all, after the good one: apt keeps
    # the indexes it had (a warning and status 0 for the other key).
    serve repo-v2-other-key
    status=0 && inapt apt-get update || status=$?
    refused "$rel bench with $v1, Release signed with another key" 0 "$status" \
        "W: An error occurred during the signature verification. The repository is not updated and the previous index files will be used" \
        "NO_PUBKEY ${other:24}|Missing key $other"
    serve repo-v2-unsigned
    status=0 && inapt apt-get update || status=$?
    refused "$rel bench with $v1, repository with no signature" 100 "$status" \
        "E: The repository '$url $rel Release' is no longer signed"
    [ "$(inroot apt-cache madison vobrel-ffc-test | awk -F' [|] ' '{ print $2 }')" = "$v1" ] ||
        fail "$rel: after the other key's and the unsigned Release apt offers another version"

    # A changed byte in the pool: the indexes are good, the package is not.
    serve repo-v2-tampered
    inapt apt-get update || fail "$rel: apt-get update of the tampered repository failed"
    status=0 && inapt apt-get upgrade -y || status=$?
    refused "$rel, tampered package" 100 "$status" \
        "E: Failed to fetch $url/pool/main/v/vobrel-ffc-test/vobrel-ffc-test_${v2//+/%2b}_.*Hash Sum mismatch"
    [ "$(installed vobrel-ffc-test)" = "$v1" ] || fail "$rel: the tampered package was installed"

    # The later version upgrades both.
    serve repo-v2
    inapt apt-get update || fail "$rel: apt-get update of the later repository failed"
    inapt apt-get upgrade -y || fail "$rel: apt-get upgrade failed"
    [ "$(installed vobrel-ffc-test)" = "$v2" ] && [ "$(installed vobrel-stand-in-cameras)" = "$v2" ] ||
        fail "$rel: upgraded to $(installed vobrel-ffc-test) and $(installed vobrel-stand-in-cameras), not $v2"
    zcat "$root/usr/share/doc/vobrel-ffc-test/changelog.gz" | head -n 1 | grep -qF "($v2)" ||
        fail "$rel: the installed changelog does not begin with $v2"
    clean_root_remove
    root=
    echo "--- a $rel bench: installed $v1, upgraded to $v2, refused the other key, no signature and a tampered package (at $SECONDS s)"
}
bench bookworm
bench trixie

echo "apt's refusals:"
cat "$refusals"
echo "apt repository check: both releases x amd64 arm64 armhf x both packages published, installed, upgraded; bad repositories refused"

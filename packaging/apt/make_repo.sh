#!/usr/bin/env bash
# Writes the VOBREL apt repository with reprepro into one folder that any web
# server can serve or that can be copied onto a bench: dists/ and pool/ for
# bookworm and trixie (amd64, arm64, armhf, component main), the public key
# apt checks them with (vobrel.gpg) and each release's sources file
# (bookworm/vobrel.sources, trixie/vobrel.sources).
#
#   make_repo.sh [--unsigned] [--url URL] OUTDIR DEB...
#
# Each package goes to the release its version names: +deb12uN bookworm,
# +deb13uN trixie. The repository is written anew from the packages given
# (reprepro keeps one version of a package per release and architecture),
# into a new folder beside OUTDIR that then takes OUTDIR's place, so a server
# never serves half of it.
#
# The key is given from outside: VOBREL_REPO_KEY (an id or fingerprint of a
# secret key), in the GnuPG home GNUPGHOME (default ~/.gnupg); GNUPGHOME alone
# will do if it holds one secret key. --unsigned writes a repository apt
# refuses, for tests. --url (or VOBREL_REPO_URL) is where benches find
# OUTDIR, written into the sources files.
#
# Exit status: 0 written; 2 usage, or no key given; 3 a package file missing,
# not a package, or of no known release or architecture; 4 the key cannot
# sign; 5 OUTDIR holds something else than a repository this script wrote
# with this key; 1 reprepro or gpg failed otherwise.
set -euo pipefail
umask 022
here=$(cd "$(dirname "$0")" && pwd)
template=$here/distributions.in
usage="usage: make_repo.sh [--unsigned] [--url URL] OUTDIR DEB..."

die() {
    local status=$1
    shift
    echo "make_repo: $*" >&2
    exit "$status"
}

unsigned=0
url=${VOBREL_REPO_URL:-https://apt.vobrel.example/vobrel}
while [ $# -gt 0 ]; do
    case $1 in
    --unsigned) unsigned=1 && shift ;;
    --url)
        [ $# -ge 2 ] || die 2 "$usage"
        url=$2 && shift 2
        ;;
    --url=*) url=${1#--url=} && shift ;;
    -h | --help)
        echo "$usage"
        exit 0
        ;;
    --) shift && break ;;
    -*) die 2 "unknown option $1; $usage" ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || die 2 "$usage"
outdir=${1%/}
shift

# The template's facts: its Origin, codenames and architectures.
origin=$(sed -n 's/^Origin: //p' "$template" | head -n 1)
codenames=$(sed -n 's/^Codename: //p' "$template" | tr '\n' ' ')
archs=$(sed -n 's/^Architectures: //p' "$template" | head -n 1)

# --- The key (asked first: without one nothing is published) -----------------
if [ "$unsigned" = 0 ] && [ -z "${VOBREL_REPO_KEY:-}" ] && [ -z "${GNUPGHOME:-}" ]; then
    die 2 "no signing key: set VOBREL_REPO_KEY to the key's id (and GNUPGHOME to its GnuPG home if not ~/.gnupg), or give --unsigned for a test repository"
fi

# --- The packages: each one's release from its version ------------------------
declare -A release_of seen
for deb; do
    if [ ! -f "$deb" ] || [ ! -r "$deb" ]; then die 3 "no package file $deb"; fi
    # shellcheck disable=SC2016 # dpkg-deb's fields, not the shell's
    info=$(dpkg-deb --show --showformat='${Package} ${Version} ${Architecture}' "$deb" 2>/dev/null) ||
        die 3 "$deb is not a Debian package"
    read -r name version arch <<<"$info"
    case $version in
    *+deb12u[0-9]*) rel=bookworm ;;
    *+deb13u[0-9]*) rel=trixie ;;
    *) die 3 "$deb: version $version names no release (+deb12uN for bookworm, +deb13uN for trixie)" ;;
    esac
    [[ " $archs " == *" $arch "* ]] || die 3 "$deb: architecture $arch is not one of $archs"
    key="$rel $name $arch"
    [ -z "${seen[$key]:-}" ] || die 3 "two packages of $name for $rel $arch: ${seen[$key]} and $deb"
    seen[$key]=$deb
    release_of[$deb]=$rel
done

work=$(mktemp -d)
new=
trap 'rm -rf "$work" ${new:+"$new" "$new.old"}' EXIT
# gpg's own home for reading keyrings, not the signer's.
mkdir -m 700 "$work/gpg"

# fingerprints FILE: the primary keys' fingerprints in a keyring file.
fingerprints() {
    gpg --homedir "$work/gpg" --batch --with-colons --show-keys "$1" 2>/dev/null |
        awk -F: '$1 == "pub" { want = 1; next } want && $1 == "fpr" { print $10; want = 0 }'
}

fpr=
if [ "$unsigned" = 0 ]; then
    home=${GNUPGHOME:-~/.gnupg}
    secret() {
        gpg --batch --with-colons --list-secret-keys "$@" 2>/dev/null |
            awk -F: '$1 == "sec" { want = 1; next } want && $1 == "fpr" { print $10; want = 0 }'
    }
    if [ -n "${VOBREL_REPO_KEY:-}" ]; then
        keyname="key $VOBREL_REPO_KEY"
        fprs=$(secret -- "$VOBREL_REPO_KEY" || true)
        [ -n "$fprs" ] || die 4 "$keyname cannot sign: no secret key of that name in $home"
    else
        keyname="the key in $home"
        fprs=$(secret || true)
        [ -n "$fprs" ] || die 4 "$home holds no secret key to sign with: set VOBREL_REPO_KEY or GNUPGHOME"
    fi
    n=$(wc -l <<<"$fprs")
    if [ "$n" != 1 ]; then
        [ -n "${VOBREL_REPO_KEY:-}" ] || die 2 "$home holds $n secret keys: set VOBREL_REPO_KEY to the fingerprint of one"
        die 2 "VOBREL_REPO_KEY=$VOBREL_REPO_KEY names $n secret keys: set it to the fingerprint of one"
    fi
    fpr=$fprs
    # A signature made now, as reprepro will make it (expired, revoked, no
    # signing subkey, a passphrase no one can type: gpg says which).
    if ! err=$(printf 'vobrel\n' | gpg --batch --local-user "$fpr" --detach-sign --output - 2>&1 >/dev/null); then
        die 4 "$keyname cannot sign: $(grep -v '^gpg: using' <<<"$err" | tail -n 1)"
    fi
    gpg --batch --export --export-options export-minimal "$fpr" >"$work/vobrel.gpg"
    [ -s "$work/vobrel.gpg" ] || die 1 "gpg exported no public key for $fpr"
fi

# --- OUTDIR: missing, empty, or a repository of this script with this key -----
if [ -e "$outdir" ] || [ -L "$outdir" ]; then
    [ -d "$outdir" ] || die 5 "$outdir is not a folder"
    entries=$(find "$outdir" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
    if [ -n "$entries" ]; then
        for e in $entries; do
            case " dists pool vobrel.gpg $codenames " in
            *" $e "*) ;;
            *) die 5 "$outdir holds $e, which no repository of this script has: give a new or empty folder" ;;
            esac
        done
        releases=$(find "$outdir/dists" -mindepth 2 -maxdepth 2 -name Release 2>/dev/null || true)
        [ -n "$releases" ] || die 5 "$outdir holds no dists/*/Release: it is not a repository of this script"
        for r in $releases; do
            o=$(sed -n 's/^Origin: //p' "$r")
            [ "$o" = "$origin" ] || die 5 "$outdir holds another repository: $r has Origin ${o:-(none)}, not $origin"
        done
        had=
        if [ -f "$outdir/vobrel.gpg" ]; then
            had=$(fingerprints "$outdir/vobrel.gpg" | tr '\n' ' ')
            had=${had% }
        elif [ -n "$(find "$outdir/dists" -name InRelease -o -name Release.gpg)" ]; then
            die 5 "$outdir holds a repository signed by a key it does not carry"
        fi
        [ "$had" = "$fpr" ] ||
            die 5 "$outdir holds a repository signed by ${had:-no key}, not by ${fpr:-no key}: benches trust its key; give a new folder for another"
    fi
fi

# --- reprepro ------------------------------------------------------------------
mkdir "$work/conf"
if [ "$unsigned" = 1 ]; then
    sed '/^SignWith:/d' "$template" >"$work/conf/distributions"
else
    sed "s/@SIGNWITH@/$fpr/" "$template" >"$work/conf/distributions"
fi
parent=$(dirname "$outdir")
mkdir -p "$parent"
new=$(mktemp -d "$parent/.$(basename "$outdir").new.XXXXXX")
chmod 755 "$new"
reprepro() {
    command reprepro --silent --basedir "$work" --outdir "$new" "$@" >>"$work/log" 2>&1 ||
        die 1 "reprepro $1 failed: $(grep -v '^There have been errors' "$work/log" | tail -n 1)"
}
summary=
for rel in $codenames; do
    debs=()
    for deb; do
        [ "${release_of[$deb]}" != "$rel" ] || debs+=("$deb")
    done
    [ "${#debs[@]}" = 0 ] || reprepro --export=never -C main includedeb "$rel" "${debs[@]}"
    summary="$summary, $rel ${#debs[@]}"
done
# Every release's indexes, signed, the empty ones too.
reprepro export

# --- What a bench needs --------------------------------------------------------
[ "$unsigned" = 1 ] || cp "$work/vobrel.gpg" "$new/vobrel.gpg"
for rel in $codenames; do
    mkdir "$new/$rel"
    cat >"$new/$rel/vobrel.sources" <<EOF
# The VOBREL camera test packages for $rel. This file goes to
# /etc/apt/sources.list.d/vobrel.sources, the repository's vobrel.gpg to
# /etc/apt/keyrings/vobrel.gpg.
Types: deb
URIs: $url
Suites: $rel
Components: main
Signed-By: /etc/apt/keyrings/vobrel.gpg
EOF
done

# --- In OUTDIR's place ---------------------------------------------------------
if [ -d "$outdir" ] && [ -n "$(ls -A "$outdir")" ]; then
    mv "$outdir" "$new.old"
    mv "$new" "$outdir"
    rm -rf "$new.old"
elif [ -d "$outdir" ]; then
    # (an empty folder stays, a mount point or a server's root perhaps)
    mv "$new"/* "$outdir"/
    rmdir "$new"
else
    mv "$new" "$outdir"
fi
new=
echo "make_repo: $outdir: packages${summary#,}; ${fpr:+signed by }${fpr:-unsigned}"

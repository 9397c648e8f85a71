# shellcheck shell=bash disable=SC2154 # root is the caller's
# Sourced by .ci/package.sh, .ci/stand_ins_package.sh, .ci/release_debs.sh and
# .ci/release_root.sh:
# a clean Debian root to install a package into (or to build in), unpacked
# from a debootstrap made once and cached as a tarball in VOBREL_ROOT_CACHE
# (default /var/cache/vobrel-ci), one per release and architecture. The
# caller sets root (an empty folder of its own) and may set release (a
# Debian codename: bookworm, trixie); by default the root is of this
# machine's own release, so that a package goes into a root of the release
# it was built on.

# clean_root_unpack: a pristine copy of the cached root in $root (bootstrapped
# first if there is no cache), with the host's resolver, a /proc, and the
# pseudo-terminals apt runs dpkg on: a devpts of the root's own (not the
# host's terminals), its ptmx as the root's /dev/ptmx (without them apt says
# "E: Can not write log (Is /dev/pts mounted?)").
clean_root_unpack() {
    local cache tarball mirror start rel
    rel=${release:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
    if [ -z "$rel" ]; then
        echo "clean root: no release given, and /etc/os-release names no VERSION_CODENAME" >&2
        return 1
    fi
    cache=${VOBREL_ROOT_CACHE:-/var/cache/vobrel-ci}
    tarball=$cache/$rel-minbase-$(dpkg --print-architecture).tar
    if [ ! -f "$tarball" ]; then
        # The mirror this machine's apt uses (deb822 or one-line sources), not security.
        mirror=$(
            {
                grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}'
                grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
                    sed 's/\[[^]]*\]//' | awk '{print $2}'
            } | grep -v security | head -n 1
        ) || true
        mkdir -p "$cache"
        start=$SECONDS
        debootstrap --variant=minbase "$rel" "$root/fresh" "${mirror:-http://deb.debian.org/debian}" || return 1
        echo "debootstrap of $rel took $((SECONDS - start)) s"
        # (a part of this run's own: another run may bootstrap the same root)
        tar -C "$root/fresh" -cf "$tarball.$$.part" . && mv "$tarball.$$.part" "$tarball"
        rm -rf --one-file-system "$root/fresh"
    fi
    tar -C "$root" -xf "$tarball"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
    [ -e "$root/dev/ptmx" ] || : >"$root/dev/ptmx"
    mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
    # No service of a package installed in the root starts (invoke-rc.d asks
    # policy-rc.d; 101: not allowed), as in Debian's own build roots.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
}

# clean_root_remove: what was mounted in $root unmounted, then $root removed.
clean_root_remove() {
    local m
    for m in dev/ptmx dev/pts proc; do
        if mountpoint -q "$root/$m"; then umount "$root/$m"; fi
    done
    rm -rf --one-file-system "$root"
}

# inroot COMMAND...: COMMAND run as root in $root, with a bare environment.
inroot() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"
}
